// The Linux forms of opening and revealing, seen through recording seams.

#include <gtest/gtest.h>

#include <vector>

#include "host/desktop_launcher.h"

namespace nesk::host {
namespace {

struct Recorder {
  std::vector<std::vector<std::string>> programs;
  std::vector<std::vector<std::string>> shown;
  bool bus_answers = true;

  DesktopLauncher launcher() {
    return DesktopLauncher(
        [this](const std::vector<std::string>& argv) -> Result<void> {
          programs.push_back(argv);
          return {};
        },
        [this](const std::vector<std::string>& uris) -> Result<void> {
          shown.push_back(uris);
          if (!bus_answers) return make_error("The name is not activatable");
          return {};
        });
  }
};

using Lists = std::vector<std::vector<std::string>>;

TEST(DesktopLauncher, OpensWithXdgOpenAndOneArgument) {
  Recorder recorder;
  DesktopLauncher launcher = recorder.launcher();
  ASSERT_TRUE(launcher.open("/Volumes/Art/a b;$(x)&.psd"));
  EXPECT_EQ(recorder.programs, (Lists{{"xdg-open", "/Volumes/Art/a b;$(x)&.psd"}}));
  EXPECT_TRUE(recorder.shown.empty());
}

TEST(DesktopLauncher, RevealsThroughTheFileManager) {
  Recorder recorder;
  DesktopLauncher launcher = recorder.launcher();
  ASSERT_TRUE(launcher.reveal("/Volumes/Art/Characters/h\xC3\xA9ro #1,2.psd"));
  EXPECT_EQ(recorder.shown, (Lists{{"file:///Volumes/Art/Characters/h%C3%A9ro%20%231%2C2.psd"}}));
  EXPECT_TRUE(recorder.programs.empty());
}

TEST(DesktopLauncher, OpensTheFolderWhenNoFileManagerAnswers) {
  Recorder recorder;
  recorder.bus_answers = false;
  DesktopLauncher launcher = recorder.launcher();
  ASSERT_TRUE(launcher.reveal("/Volumes/Art/Characters/hero.psd"));
  EXPECT_EQ(recorder.programs, (Lists{{"xdg-open", "/Volumes/Art/Characters"}}));
  ASSERT_TRUE(launcher.reveal("/"));
  EXPECT_EQ(recorder.programs.back(), (std::vector<std::string>{"xdg-open", "/"}));
}

TEST(DesktopLauncher, ASpawnFailureIsTheAnswer) {
  DesktopLauncher launcher(
      [](const std::vector<std::string>&) -> Result<void> { return make_error("No such file or directory (os error 2)"); },
      [](const std::vector<std::string>&) -> Result<void> { return make_error("no bus"); });
  EXPECT_EQ(launcher.open("/x").message(), "No such file or directory (os error 2)");
  EXPECT_EQ(launcher.reveal("/x/y").message(), "No such file or directory (os error 2)");
}

TEST(FileUri, EscapesEverythingButUnreservedCharactersAndSlashes) {
  EXPECT_EQ(file_uri("/a-b_c.d~e/F9"), "file:///a-b_c.d~e/F9");
  EXPECT_EQ(file_uri("/%?#[]@!$&'()*+,;= \x01\xFF"),
            "file:///%25%3F%23%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%20%01%FF");
}

}  // namespace
}  // namespace nesk::host
