// The upstream server setting: the effective URL rule, the settings file, and the three commands
// that read, store and clear it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "host/server_url.h"
#include "host/server_url_commands.h"
#include "host/settings_file.h"
#include "platform/core/env.h"
#include "temp_dir.h"

namespace nesk::host {
namespace {

using platform::MapEnv;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class ServerUrlTest : public ::testing::Test {
 protected:
  std::string config_dir() const { return dir_ / "config/com.nesk.rovov"; }
  std::string settings_path() const { return config_dir() + "/server.url"; }

  TempDir dir_;
};

TEST(SettingsLocation, FollowsTheXdgConfigHome) {
  EXPECT_EQ(app_config_dir(MapEnv{{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}), "/x/cfg/com.nesk.rovov");
  EXPECT_EQ(app_config_dir(MapEnv{{"HOME", "/home/u"}}), "/home/u/.config/com.nesk.rovov");
  // A relative configuration home is ignored, as the conventions ask.
  EXPECT_EQ(app_config_dir(MapEnv{{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}}), "/home/u/.config/com.nesk.rovov");
  EXPECT_EQ(app_config_dir(MapEnv{{"XDG_CONFIG_HOME", ""}}), std::nullopt);
  EXPECT_EQ(settings_file_path(std::string("/x/com.nesk.rovov")), "/x/com.nesk.rovov/server.url");
  EXPECT_EQ(settings_file_path(std::nullopt), std::nullopt);
}

TEST(EffectiveServerUrl, EnvironmentThenFileThenDefault) {
  struct Case {
    std::optional<std::string> env;
    std::optional<std::string> file;
    std::string url;
    ServerUrlSource source;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "http://art-nas.local:4317", ServerUrlSource::default_url},
      {"   ", "http://stored", "http://stored", ServerUrlSource::file},
      {"\xE3\x80\x80\xC2\x85\t", std::nullopt, "http://art-nas.local:4317", ServerUrlSource::default_url},
      {"http://bad\xFF", "http://stored", "http://stored", ServerUrlSource::file},
      {" http://h:1 ", "http://stored", " http://h:1 ", ServerUrlSource::env},
      {"not even a url", std::nullopt, "not even a url", ServerUrlSource::env},
  };
  for (const Case& c : cases) {
    const TempDir dir;
    MapEnv env;
    if (c.env) env.set("NESK_SERVER_URL", *c.env);
    if (c.file) write_text(dir / "server.url", *c.file);
    const EffectiveServerUrl effective = effective_server_url(env, dir.path());
    EXPECT_EQ(effective.url, c.url);
    EXPECT_EQ(effective.source, c.source) << c.url;
  }
}

TEST_F(ServerUrlTest, StoredFileIsReadTrimmedOrCountsAsAbsent) {
  struct Case {
    std::string content;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {"http://h:4317", "http://h:4317"},
      {"http://h:4317\n  ", "http://h:4317"},
      {"\xC2\xA0 http://h \xE3\x80\x80", "http://h"},
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      {"http://h\xFF", std::nullopt},
      {"\xEF\xBB\xBFhttp://h", "\xEF\xBB\xBFhttp://h"},  // a byte-order mark is not white space
  };
  for (const Case& c : cases) {
    write_text(settings_path(), c.content);
    EXPECT_EQ(read_stored_server_url(config_dir()), c.stored) << c.content;
  }
  std::filesystem::remove(settings_path());
  EXPECT_EQ(read_stored_server_url(config_dir()), std::nullopt);
  std::filesystem::create_directories(settings_path());
  EXPECT_EQ(read_stored_server_url(config_dir()), std::nullopt) << "a directory in the file's place";
  EXPECT_EQ(read_stored_server_url(std::nullopt), std::nullopt);
}

TEST_F(ServerUrlTest, SetServerUrlNormalisesOrRefusesWithTheExactText) {
  struct Case {
    std::string url;
    std::string answer;  // the stored URL, or the refusal
    bool stored;
  };
  const std::string empty = "Server URL cannot be empty.";
  const std::string scheme = "Server URL must start with http:// or https:// .";
  const std::string blank = "Server URL cannot contain whitespace.";
  const Case cases[] = {
      {"  https://art.example/x///  ", "https://art.example/x", true},
      {"\xE3\x80\x80http://h:4317/\xC2\x85", "http://h:4317", true},
      {"http://h/?q=a#f", "http://h/?q=a#f", true},
      {"http://h/a\xE2\x80\x8B" "b", "http://h/a\xE2\x80\x8B" "b", true},  // zero-width space is no space
      {"", empty, false},
      {"   ", empty, false},
      {"/", empty, false},
      {" /// ", empty, false},
      {"http://", scheme, false},
      {"HTTPS://h", scheme, false},
      {"Http://h", scheme, false},
      {"ftp://h", scheme, false},
      {"art-nas.local:4317", scheme, false},
      {"http://a b", blank, false},
      {"http://a\tb", blank, false},
      {"http://a\xC2\xA0" "b", blank, false},
      {"http://a\xC2\x85" "b", blank, false},
      {std::string("http://a\0b", 10), blank, false},
      {"http://a\x7F" "b", blank, false},
      {"http://a\xC2\x9F" "b", blank, false},
      {"http://a\xE2\x80\xA8" "b", blank, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dir_.path() + "/config");
    const Result<std::string> result = set_server_url(c.url, config_dir());
    EXPECT_EQ(result.ok(), c.stored) << c.url;
    EXPECT_EQ(result.ok() ? result.value() : result.message(), c.answer) << c.url;
    if (c.stored) {
      EXPECT_EQ(read_text(settings_path()), c.answer) << "written without a line end";
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/config")) << "a refusal touches nothing";
    }
  }
}

TEST_F(ServerUrlTest, SetServerUrlWritesPrivatelyAndReplacesTheOldFile) {
  ASSERT_TRUE(set_server_url("http://first", config_dir()));
  const std::filesystem::file_status dir_status = std::filesystem::status(config_dir());
  EXPECT_EQ(dir_status.permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(settings_path()).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  ASSERT_TRUE(set_server_url("http://second-and-longer", config_dir()));
  ASSERT_TRUE(set_server_url("http://third", config_dir()));
  EXPECT_EQ(read_text(settings_path()), "http://third");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_dir()), std::filesystem::directory_iterator()), 1);
}

TEST_F(ServerUrlTest, AnExistingConfigDirectoryIsMadePrivateToo) {
  // Made by hand or by another program with the usual umask; its parent is left as it is.
  std::filesystem::create_directories(config_dir());
  std::filesystem::permissions(config_dir(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec |
                                                 std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);
  const std::filesystem::perms parent = std::filesystem::status(dir_ / "config").permissions();

  ASSERT_TRUE(set_server_url("http://first", config_dir()));
  EXPECT_EQ(std::filesystem::status(config_dir()).permissions(), std::filesystem::perms::owner_all);
  EXPECT_EQ(std::filesystem::status(dir_ / "config").permissions(), parent);
}

TEST_F(ServerUrlTest, SetServerUrlReportsWhereItFailed) {
  EXPECT_EQ(set_server_url("http://h", std::nullopt).message(), "no app config dir available");

  // A file where the configuration directory's parent should be.
  write_text(dir_ / "config", "in the way");
  EXPECT_EQ(set_server_url("http://h", config_dir()).message(), "create config dir: Not a directory (os error 20)");
  std::filesystem::remove(dir_ / "config");

  // A directory where the settings file should be.
  std::filesystem::create_directories(settings_path());
  EXPECT_EQ(set_server_url("http://h", config_dir()).message(),
            "write " + settings_path() + ": Is a directory (os error 21)");
}

TEST_F(ServerUrlTest, ClearServerUrlRemovesTheFileOrSaysWhyNot) {
  EXPECT_TRUE(clear_server_url(std::nullopt));
  EXPECT_TRUE(clear_server_url(config_dir())) << "nothing stored is not an error";

  ASSERT_TRUE(set_server_url("http://h", config_dir()));
  EXPECT_TRUE(clear_server_url(config_dir()));
  EXPECT_FALSE(std::filesystem::exists(settings_path()));

  std::filesystem::create_directories(settings_path() + "/inner");
  EXPECT_EQ(clear_server_url(config_dir()).message(),
            "remove " + settings_path() + ": Is a directory (os error 21)");
}

TEST_F(ServerUrlTest, GetServerUrlAnswersTheExactJsonForEachSource) {
  write_text(settings_path(), "http://stored:1\n");
  const std::string path = settings_path();

  MapEnv env{{"NESK_SERVER_URL", " http://env:2 "}};
  EXPECT_EQ(to_json(get_server_url(env, config_dir())).dump(),
            R"({"config_path":")" + path +
                R"(","default":"http://art-nas.local:4317","effective":" http://env:2 ","env":" http://env:2 ","source":"env","stored":"http://stored:1"})");

  env.set("NESK_SERVER_URL", " ");
  EXPECT_EQ(to_json(get_server_url(env, config_dir())).dump(),
            R"({"config_path":")" + path +
                R"(","default":"http://art-nas.local:4317","effective":"http://stored:1","env":null,"source":"file","stored":"http://stored:1"})");

  EXPECT_EQ(to_json(get_server_url(MapEnv{}, std::nullopt)).dump(),
            R"({"config_path":null,"default":"http://art-nas.local:4317","effective":"http://art-nas.local:4317","env":null,"source":"default","stored":null})");
}

TEST_F(ServerUrlTest, GetServerUrlSeesAChangeAtOnce) {
  const MapEnv env;
  ASSERT_TRUE(set_server_url("https://new.example", config_dir()));
  ServerUrlInfo info = get_server_url(env, config_dir());
  EXPECT_EQ(info.source, "file");
  EXPECT_EQ(info.effective, "https://new.example");
  ASSERT_TRUE(clear_server_url(config_dir()));
  info = get_server_url(env, config_dir());
  EXPECT_EQ(info.source, "default");
  EXPECT_EQ(info.stored, std::nullopt);
}

TEST(DefaultServerUrl, IsAnHttpUrlOnPort4317) {
  EXPECT_EQ(DEFAULT_SERVER_URL.size(), 25u);
  EXPECT_TRUE(DEFAULT_SERVER_URL.starts_with("http://"));
  EXPECT_TRUE(DEFAULT_SERVER_URL.ends_with(":4317"));
}

}  // namespace
}  // namespace nesk::host
