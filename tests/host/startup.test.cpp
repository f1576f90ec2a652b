// The start-up choices: the UI directory and the line that announces the upstream server.

#include <gtest/gtest.h>

#include <filesystem>

#include "host/startup_line.h"
#include "host/ui_dir.h"
#include "platform/core/env.h"
#include "temp_dir.h"

namespace nesk::host {
namespace {

using platform::MapEnv;
using testing::TempDir;

TEST(UiDir, TheVariableWinsVerbatimEvenWhenEmpty) {
  const TempDir resources;
  std::filesystem::create_directories(resources / "_up_/ui");
  EXPECT_EQ(choose_ui_dir(MapEnv{{"NESK_UI_DIR", " /srv/ui/ "}}, resources.path()), " /srv/ui/ ");
  EXPECT_EQ(choose_ui_dir(MapEnv{{"NESK_UI_DIR", ""}}, resources.path()), "");
  EXPECT_EQ(choose_ui_dir(MapEnv{{"NESK_UI_DIR", ""}}, std::nullopt), "");
  // A value that is not UTF-8 counts as unset.
  EXPECT_EQ(choose_ui_dir(MapEnv{{"NESK_UI_DIR", "/srv/\xFF"}}, resources.path()), resources / "_up_/ui");
}

TEST(UiDir, TheResourceDirectoryComesNext) {
  const TempDir resources;
  const MapEnv env;
  EXPECT_EQ(choose_ui_dir(env, resources.path()), resources / "ui") << "chosen even though it is missing";
  testing::write_text(resources / "_up_/ui", "a plain file counts");
  EXPECT_EQ(choose_ui_dir(env, resources.path()), resources / "_up_/ui");
  EXPECT_EQ(choose_ui_dir(env, std::nullopt), "./ui");
}

TEST(StartupLine, NamesUpstreamAndUiWithTheArrow) {
  EXPECT_EQ(startup_line("http://art-nas.local:4317", "/opt/nesk/ui"),
            "Nesk Rovov client \xE2\x86\x92 upstream http://art-nas.local:4317, ui /opt/nesk/ui\n");
  EXPECT_EQ(startup_line(" http://h:1 ", ""), "Nesk Rovov client \xE2\x86\x92 upstream  http://h:1 , ui \n");
  EXPECT_EQ(startup_line("http://h", "/srv/\xFF/ui"), "Nesk Rovov client \xE2\x86\x92 upstream http://h, ui /srv/\xEF\xBF\xBD/ui\n");
  EXPECT_EQ(startup_line("https://ann:s3cret@art.example/", "ui"),
            "Nesk Rovov client \xE2\x86\x92 upstream https://ann:***@art.example/, ui ui\n");
}

TEST(StartupLine, HidesAnyPasswordInTheUrl) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"http://ann:pw@h:4317/x?y=1", "http://ann:***@h:4317/x?y=1"},
      {"http://ann:p@ss:w@h", "http://ann:***@h"},
      {"http://:pw@h", "http://:***@h"},
      {"  http://ann:pw@h  ", "  http://ann:***@h  "},
      {"ann:pw@h:4317", "ann:***@h:4317"},
      {"http://ann@h", "http://ann@h"},
      {"http://ann:@h", "http://ann:@h"},
      {"http://h/path@x:y", "http://h/path@x:y"},
      {"http://h?u=a:b@c", "http://h?u=a:b@c"},
      {"http://h:4317", "http://h:4317"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url_password(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace nesk::host
