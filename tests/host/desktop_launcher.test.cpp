// The Linux forms of opening and revealing, seen through recording seams.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/desktop_launcher.h"
#include "temp_dir.h"

namespace nesk::host {
namespace {

// The first seam records each program's argv and reports success. The second records the URIs
// handed to the file manager and keeps their callbacks, so a test chooses when the file manager
// answers and `bus_answers` chooses whether that answer is success or an error.
struct Recorder {
  std::vector<std::vector<std::string>> programs;
  std::vector<std::vector<std::string>> shown;
  std::vector<std::function<void(Result<void>)>> answers;
  bool bus_answers = true;

  DesktopLauncher launcher() {
    return DesktopLauncher(
        [this](const std::vector<std::string>& argv) -> Result<void> {
          programs.push_back(argv);
          return {};
        },
        [this](const std::vector<std::string>& uris, std::function<void(Result<void>)> done) {
          shown.push_back(uris);
          answers.push_back(std::move(done));
        });
  }

  // The file manager's answers, in the order the calls were made.
  void answer_all() {
    // Held callbacks are answered in call order, and the list is cleared so that no callback is
    // answered twice.
    for (auto& done : answers) {
      if (bus_answers) {
        done({});
      } else {
        done(make_error("The name is not activatable"));
      }
    }
    answers.clear();
  }
};

using Lists = std::vector<std::vector<std::string>>;

// The path goes to `xdg-open` as one argv element, unchanged despite its spaces and shell
// characters, and the file manager is never asked.
TEST(DesktopLauncher, OpensWithXdgOpenAndOneArgument) {
  Recorder recorder;
  DesktopLauncher launcher = recorder.launcher();
  ASSERT_TRUE(launcher.open("/Volumes/Art/a b;$(x)&.psd"));
  EXPECT_EQ(recorder.programs, (Lists{{"xdg-open", "/Volumes/Art/a b;$(x)&.psd"}}));
  EXPECT_TRUE(recorder.shown.empty());
}

// The path reaches the file manager as a file URI with each byte escaped on its own: the UTF-8 `é`
// (C3 A9) becomes %C3%A9, a space %20, `#` %23 and `,` %2C. A successful answer starts no program.
TEST(DesktopLauncher, RevealsThroughTheFileManager) {
  Recorder recorder;
  DesktopLauncher launcher = recorder.launcher();
  ASSERT_TRUE(launcher.reveal("/Volumes/Art/Characters/h\xC3\xA9ro #1,2.psd"));
  EXPECT_EQ(recorder.shown, (Lists{{"file:///Volumes/Art/Characters/h%C3%A9ro%20%231%2C2.psd"}}));
  recorder.answer_all();
  EXPECT_TRUE(recorder.programs.empty());
}

// Both reveals wait on their answers. Each failure then opens the folder holding the file
// ("/Volumes/Art/Characters/hero.psd" gives "/Volumes/Art/Characters"), while "/" stays "/".
TEST(DesktopLauncher, OpensTheFolderOnceTheFileManagerHasFailed) {
  Recorder recorder;
  recorder.bus_answers = false;
  DesktopLauncher launcher = recorder.launcher();
  ASSERT_TRUE(launcher.reveal("/Volumes/Art/Characters/hero.psd"));
  ASSERT_TRUE(launcher.reveal("/"));
  EXPECT_TRUE(recorder.programs.empty()) << "nothing is opened before the file manager has answered";
  recorder.answer_all();
  EXPECT_EQ(recorder.programs, (Lists{{"xdg-open", "/Volumes/Art/Characters"}, {"xdg-open", "/"}}));
}

// `open` returns the spawn error itself. `reveal` has already returned success when the file
// manager fails, so the failed fallback for the folder "/x" is reported on standard error with the
// "reveal /x: " prefix.
TEST(DesktopLauncher, ASpawnFailureIsTheAnswerOfOpen) {
  std::function<void(Result<void>)> answer;
  DesktopLauncher launcher(
      [](const std::vector<std::string>&) -> Result<void> { return make_error("No such file or directory (os error 2)"); },
      [&](const std::vector<std::string>&, std::function<void(Result<void>)> done) { answer = std::move(done); });
  EXPECT_EQ(launcher.open("/x").message(), "No such file or directory (os error 2)");
  // Revealing has answered before the fallback could fail; that failure goes to standard error.
  EXPECT_TRUE(launcher.reveal("/x/y"));
  ::testing::internal::CaptureStderr();
  answer(make_error("no bus"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "reveal /x: No such file or directory (os error 2)\n");
}

// Letters, digits, `-`, `_`, `.`, `~` and `/` pass through. Everything else, `%` and the bytes
// 0x01 and 0xFF included, becomes `%` followed by two upper-case hex digits.
TEST(FileUri, EscapesEverythingButUnreservedCharactersAndSlashes) {
  EXPECT_EQ(file_uri("/a-b_c.d~e/F9"), "file:///a-b_c.d~e/F9");
  EXPECT_EQ(file_uri("/%?#[]@!$&'()*+,;= \x01\xFF"),
            "file:///%25%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%20%01%FF");
}

// In a Latin-1 locale the C library counts "\xE9" as a letter; a URI carries it escaped all the same.
TEST(FileUri, EscapesTheSameInEveryLocale) {
  nesk::testing::TempDir locales;
  // The Latin-1 locale is built into a temporary directory, and LOCPATH makes `setlocale` look
  // there. If `localedef` fails, the test is skipped rather than failed.
  const std::string build = "localedef -i de_DE -f ISO-8859-1 " + locales.path() + "/de_DE.ISO-8859-1 2>/dev/null";
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "no locale definitions to build a Latin-1 locale from";
  ::setenv("LOCPATH", locales.path().c_str(), 1);
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "de_DE.ISO-8859-1"), nullptr);
  const std::string uri = file_uri("/Caf\xE9/\xC9t\xE9.psd");
  // Only LC_CTYPE was changed, and it is put back before the check, so a failing expectation still
  // leaves the original locale for later tests.
  std::setlocale(LC_CTYPE, before.c_str());
  ::unsetenv("LOCPATH");
  EXPECT_EQ(uri, "file:///Caf%E9/%C9t%E9.psd");
}

}  // namespace
}  // namespace nesk::host
