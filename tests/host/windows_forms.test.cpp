// The Windows forms of the file actions, paths and settings location.

#include <gtest/gtest.h>

#include "host/windows_forms.h"
#include "platform/windows/command_line.h"
#include "platform/windows/verbatim_path.h"

namespace nesk {
namespace {

using namespace platform::windows;

TEST(WindowsVerbatimPath, AddsAndStripsTheExtendedLengthPrefix) {
  const struct {
    const char* ordinary;
    const char* verbatim;
  } cases[] = {
      {"C:\\Volumes\\Art\\hero.psd", "\\\\?\\C:\\Volumes\\Art\\hero.psd"},
      {"d:/Art/x", "\\\\?\\d:\\Art\\x"},
      {"\\\\nas\\Art\\hero.psd", "\\\\?\\UNC\\nas\\Art\\hero.psd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_verbatim_path(c.ordinary), c.verbatim);
    EXPECT_TRUE(has_verbatim_prefix(c.verbatim));
    EXPECT_FALSE(has_verbatim_prefix(c.ordinary));
  }
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\C:\\Volumes\\Art\\hero.psd"), "C:\\Volumes\\Art\\hero.psd");
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\UNC\\nas\\Art\\hero.psd"), "\\\\nas\\Art\\hero.psd");
  // Left alone: already verbatim, relative, device and verbatim-volume paths.
  for (const char* unchanged : {"\\\\?\\C:\\x", "Art\\x", "\\Art\\x", "\\\\.\\pipe\\x"}) {
    EXPECT_EQ(to_verbatim_path(unchanged), unchanged);
  }
  EXPECT_EQ(strip_verbatim_prefix("\\\\?\\Volume{1234}\\x"), "\\\\?\\Volume{1234}\\x");
}

TEST(WindowsCommandLine, QuotesSoTheRuntimeReadsTheSameArguments) {
  const struct {
    const char* argument;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_argument(c.argument), c.quoted) << c.argument;
  EXPECT_EQ(command_line({"explorer", "/select,C:\\a b\\c.psd"}), "explorer \"/select,C:\\a b\\c.psd\"");
}

TEST(WindowsFileActions, OpenUsesTheShellVerbAndRevealTheExplorer) {
  const host::WindowsShellOpen open = host::windows_open_action("\\\\?\\C:\\Art\\x&calc.exe");
  EXPECT_EQ(open.verb, "open");
  EXPECT_EQ(open.file, "\\\\?\\C:\\Art\\x&calc.exe");

  const host::WindowsProcessStart reveal = host::windows_reveal_command("\\\\?\\C:\\Art\\hero.psd");
  EXPECT_EQ(reveal.program, "explorer");
  EXPECT_EQ(reveal.command_line, "explorer /select,\\\\?\\C:\\Art\\hero.psd");
  EXPECT_EQ(host::windows_reveal_command("C:\\Art Work\\hero.psd").command_line, "explorer \"/select,C:\\Art Work\\hero.psd\"");
}

TEST(WindowsSettingsPath, LiesInTheRoamingApplicationData) {
  EXPECT_EQ(host::windows_settings_file_path("C:\\Users\\ann\\AppData\\Roaming"),
            "C:\\Users\\ann\\AppData\\Roaming\\com.nesk.rovov\\server.url");
  EXPECT_EQ(host::windows_settings_file_path("C:\\Users\\ann\\AppData\\Roaming\\"),
            "C:\\Users\\ann\\AppData\\Roaming\\com.nesk.rovov\\server.url");
}

}  // namespace
}  // namespace nesk
