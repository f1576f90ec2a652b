// The dispatcher: names, argument errors, and what each command hands to the services.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "host/desktop_host_services.h"
#include "host/dispatch_command.h"
#include "platform/core/env.h"
#include "temp_dir.h"

namespace nesk::host {
namespace {

using nlohmann::json;
using platform::MapEnv;

class RecordingLauncher final : public Launcher {
 public:
  // Both overrides go through record, so an open and a reveal are logged in one shared list, in
  // call order, as "open <path>" or "reveal <path>".
  Result<void> open(const std::string& path) override { return record("open", path); }
  Result<void> reveal(const std::string& path) override { return record("reveal", path); }

  // Each entry is the action and the path joined by one space, and the tests compare it against
  // the resolved local path.
  std::vector<std::string> calls;
  // When set, every later open or reveal fails with this text. The call is still logged first, so
  // a test can see that the launcher was reached.
  std::optional<std::string> failure;

 private:
  Result<void> record(const std::string& action, const std::string& path) {
    calls.push_back(action + " " + path);
    if (failure) return make_error(*failure);
    return {};
  }
};

class RecordingRestarter final : public Restarter {
 public:
  // The tests only check this count: 0 means no restart was asked for, and relaunch_app is
  // expected to raise it to exactly 1.
  void restart() override { ++restarts; }
  int restarts = 0;
};

// Holds the work handed to it until the test runs it, as a thread of its own would.
class HeldBackground final : public Background {
 public:
  // Unless refusal is set, the work and its follow-up are only stored, so the dispatcher's answer
  // cannot arrive before the test calls finish_all.
  Result<void> run(std::function<void()> work, std::function<void()> then) override {
    // A set refusal makes run fail without storing anything.
    // AFileCommandWithNoWayToCheckAwayIsRefused expects this text to come back as the command's
    // answer.
    if (refusal) return make_error(*refusal);
    held.push_back({std::move(work), std::move(then)});
    return {};
  }
  // Runs every held piece of work on another thread, then what follows each on this one.
  void finish_all() {
    // std::exchange moves the list out and leaves held empty before any of it runs. Any work that
    // a then() hands off during the loop therefore waits for the next finish_all, and the loop
    // never walks a vector that is being appended to.
    for (auto& [work, then] : std::exchange(held, {})) {
      // Joining at once keeps the order fixed: the work ends on its own thread before its
      // follow-up runs on the test's thread.
      std::thread(work).join();
      then();
    }
  }

  std::vector<std::pair<std::function<void()>, std::function<void()>>> held;
  std::optional<std::string> refusal;
};

class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    // The mount gets exactly one real file. open_file and reveal_file resolve to it, and any other
    // name under the mount is missing.
    testing::write_text(mount_ + "/hero.psd", "psd");
    env_.set("NESK_NAS_MOUNT_PREFIX", mount_);
  }

  // Runs the command, and any work it hands off, to its answer.
  std::optional<CommandAnswer> call(std::string_view command, const json& arguments) {
    std::optional<CommandAnswer> answer;
    // The dispatcher's return value says whether the name is known. The answer may come later
    // through the callback, after held background work has run.
    const bool handled = dispatch_command(command, arguments, services_, [&](CommandAnswer a) { answer = std::move(a); });
    background_.finish_all();
    // A handled command must produce exactly one answer once its work is done, and an unhandled
    // one none. These two checks enforce both.
    if (handled) EXPECT_TRUE(answer.has_value()) << command;
    if (!handled) EXPECT_FALSE(answer.has_value()) << command;
    return handled ? answer : std::nullopt;
  }

  // The answer's JSON text, or "refused: <message>".
  std::string answer(std::string_view command, const json& arguments) {
    const std::optional<CommandAnswer> result = call(command, arguments);
    if (!result) return "not handled";
    // A successful answer with no value dumps as "null", which is what the file and clear commands
    // are expected to return.
    return result->ok() ? result->value().dump() : "refused: " + result->message();
  }

  bool nothing_ran() const {
    // config_dir_ is never created by the fixture. Its existence therefore shows that a server URL
    // command wrote to disk.
    return launcher_.calls.empty() && restarter_.restarts == 0 && !std::filesystem::exists(config_dir_);
  }

  testing::TempDir dir_;
  // The temp path is canonicalised because resolved paths come back canonical. Without it the
  // expected "open <mount>/hero.psd" strings would differ wherever the temp directory sits behind
  // a symlink.
  std::string mount_ = std::filesystem::canonical(dir_.path()).string() + "/mount";
  std::string config_dir_ = dir_ / "config/com.nesk.rovov";
  MapEnv env_;
  RecordingLauncher launcher_;
  RecordingRestarter restarter_;
  HeldBackground background_;
  // Every command reaches the environment, config directory, launcher, restarter and background
  // only through this bundle, so the test can see all of its effects.
  HostServices services_{env_, config_dir_, launcher_, restarter_, background_};
};

TEST_F(DispatchTest, ArgumentErrorsRefuseBeforeTheCommandRuns) {
  const struct {
    const char* command;
    json arguments;
    const char* message;
  } cases[] = {
      {"open_file", json::object(), "invalid argument `path` for command `open_file`: the key is missing"},
      {"open_file", {{"file", "/share/Art/hero.psd"}}, "invalid argument `path` for command `open_file`: the key is missing"},
      {"open_file", {{"path", 5}}, "invalid argument `path` for command `open_file`: expected a string, found a number"},
      {"reveal_file", {{"path", nullptr}}, "invalid argument `path` for command `reveal_file`: expected a string, found null"},
      {"reveal_file", {{"path", json::array({"/share/Art/hero.psd"})}},
       "invalid argument `path` for command `reveal_file`: expected a string, found an array"},
      {"reveal_file", json("/share/Art/hero.psd"),
       "invalid argument `path` for command `reveal_file`: the arguments are not a JSON object"},
      {"set_server_url", json::object(), "invalid argument `url` for command `set_server_url`: the key is missing"},
      {"set_server_url", {{"url", true}}, "invalid argument `url` for command `set_server_url`: expected a string, found a boolean"},
      {"set_server_url", {{"url", {{"href", "http://h"}}}},
       "invalid argument `url` for command `set_server_url`: expected a string, found an object"},
  };
  // After each refused case, nothing_ran confirms that the argument check came before any launch,
  // restart or config write.
  for (const auto& c : cases) {
    EXPECT_EQ(answer(c.command, c.arguments), std::string("refused: ") + c.message) << c.arguments.dump();
    EXPECT_TRUE(nothing_ran()) << c.command;
  }
}

TEST_F(DispatchTest, OnlyTheSixExactNamesAreHandled) {
  // Matching is exact. A different case, a trailing space, a shorter name, an added suffix, the
  // empty name and unknown names are all unhandled, and none gets an answer.
  for (const char* name : {"Open_file", "open_file ", "open", "relaunch", "get_server_url_", "", "devtools"}) {
    EXPECT_FALSE(call(name, json::object()).has_value()) << name;
  }
  EXPECT_TRUE(nothing_ran());
}

TEST_F(DispatchTest, FileCommandsHandTheResolvedPathToTheLauncher) {
  // An extra key beside path is ignored. Both commands answer null and hand the launcher the path
  // mapped onto the mount.
  EXPECT_EQ(answer("open_file", {{"path", "/share/Art/hero.psd"}, {"extra", 1}}), "null");
  // The backslash after the server prefix is treated as a separator, so this path maps to the same
  // local file as the forward-slash form.
  EXPECT_EQ(answer("reveal_file", {{"path", "/share/Art\\hero.psd"}}), "null");
  EXPECT_EQ(launcher_.calls, (std::vector<std::string>{"open " + mount_ + "/hero.psd", "reveal " + mount_ + "/hero.psd"}));
}

TEST_F(DispatchTest, FileCommandsPassRefusalsOnAndLaunchNothing) {
  EXPECT_EQ(answer("open_file", {{"path", "/share/Art/missing.psd"}}),
            "refused: File not found on this machine: " + mount_ + "/missing.psd. Check the SMB mount at " + mount_ + ".");
  // A path that climbs out of the mount is refused with a message that starts with this text.
  // rfind at position 0 checks only the start.
  EXPECT_EQ(answer("reveal_file", {{"path", "/share/Art/../x"}}).rfind("refused: Refusing to open path outside ", 0), 0u);
  EXPECT_TRUE(launcher_.calls.empty());

  // With the path resolving fine, a launcher failure is passed on as the answer unchanged.
  launcher_.failure = "No such file or directory (os error 2)";
  EXPECT_EQ(answer("open_file", {{"path", "/share/Art/hero.psd"}}), "refused: No such file or directory (os error 2)");
  EXPECT_EQ(answer("reveal_file", {{"path", "/share/Art/hero.psd"}}), "refused: No such file or directory (os error 2)");
}

TEST_F(DispatchTest, FileCommandsCheckThePathAwayFromTheCallingThread) {
  // A share whose server is gone holds every look at it: the window's thread must not be the one
  // that waits. The call returns at once; the answer comes once the check has run elsewhere.
  std::optional<CommandAnswer> answer;
  ASSERT_TRUE(dispatch_command("open_file", {{"path", "/share/Art/hero.psd"}}, services_,
                               [&](CommandAnswer a) { answer = std::move(a); }));
  EXPECT_FALSE(answer.has_value());
  EXPECT_TRUE(launcher_.calls.empty());
  ASSERT_EQ(background_.held.size(), 1u);
  // The NAS variables of the moment of the call count, not those when the check runs.
  env_.set("NESK_NAS_MOUNT_PREFIX", "/elsewhere");
  background_.finish_all();
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->ok()) << answer->message();
  EXPECT_EQ(launcher_.calls, (std::vector<std::string>{"open " + mount_ + "/hero.psd"}));
}

TEST_F(DispatchTest, AFileCommandWithNoWayToCheckAwayIsRefused) {
  background_.refusal = "Resource temporarily unavailable (os error 11)";
  EXPECT_EQ(answer("reveal_file", {{"path", "/share/Art/hero.psd"}}),
            "refused: Resource temporarily unavailable (os error 11)");
  EXPECT_TRUE(launcher_.calls.empty());
}

TEST_F(DispatchTest, ServerUrlCommandsRoundTrip) {
  const std::string path = config_dir_ + "/server.url";
  // Surrounding spaces and trailing slashes are stripped before storing. The answer is the stored
  // string, JSON-quoted.
  EXPECT_EQ(answer("set_server_url", {{"url", " https://art.example/// "}}), R"("https://art.example")");
  // nlohmann::json keeps object keys sorted, which fixes this dump's order. The env field is null
  // because the MapEnv sets no server URL, so source reports the stored file.
  EXPECT_EQ(answer("get_server_url", json()),
            R"({"config_path":")" + path +
                R"(","default":"http://art-nas.local:4317","effective":"https://art.example","env":null,"source":"file","stored":"https://art.example"})");
  // Only the http and https schemes are accepted, and the refusal text ends with " ." exactly as
  // shown.
  EXPECT_EQ(answer("set_server_url", {{"url", "ftp://x"}}), "refused: Server URL must start with http:// or https:// .");
  EXPECT_EQ(answer("clear_server_url", json::object()), "null");
  // Clearing twice answers null both times, so a missing file counts as already cleared.
  EXPECT_EQ(answer("clear_server_url", json::object()), "null");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DispatchTest, ArgumentLessCommandsIgnoreTheirArguments) {
  // These commands take no arguments, so even a non-object is accepted, unlike the path and url
  // commands.
  EXPECT_EQ(answer("clear_server_url", json("not an object")), "null");
  EXPECT_EQ(answer("relaunch_app", {{"path", 5}}), "null");
  EXPECT_EQ(restarter_.restarts, 1);
}

TEST(DispatchWithoutConfigDir, ServerUrlCommandsSayWhy) {
  const MapEnv env;
  RecordingLauncher launcher;
  RecordingRestarter restarter;
  HeldBackground background;
  // With no config directory, the commands below must still answer through the callback rather
  // than go unhandled.
  HostServices services{env, std::nullopt, launcher, restarter, background};
  std::vector<CommandAnswer> answers;
  const auto record = [&](CommandAnswer a) { answers.push_back(std::move(a)); };
  EXPECT_TRUE(dispatch_command("set_server_url", {{"url", "http://h"}}, services, record));
  EXPECT_TRUE(dispatch_command("clear_server_url", json::object(), services, record));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].message(), "no app config dir available");
  // Clearing with no config directory succeeds, since there is nothing stored to remove.
  EXPECT_TRUE(answers[1].ok());
}

TEST(DesktopHostServices, TakeTheConfigDirectoryFromTheProcessEnvironment) {
  const testing::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  ::unsetenv("NESK_SERVER_URL");
  // With XDG_CONFIG_HOME pointed at the temp dir, the app directory comes out as that directory
  // joined with com.nesk.rovov.
  DesktopHostServices desktop(platform::ProcessImage{"/nonexistent", {}}, {});
  EXPECT_EQ(desktop.services().app_config_dir, dir / "com.nesk.rovov");
  std::optional<CommandAnswer> answer;
  dispatch_command("get_server_url", json::object(), desktop.services(), [&](CommandAnswer a) { answer = std::move(a); });
  ASSERT_TRUE(answer && answer->ok());
  // NESK_SERVER_URL is unset above, so get_server_url answers from the process environment with
  // the config file path under the temp directory.
  EXPECT_EQ(answer->value()["config_path"], dir / "com.nesk.rovov/server.url");
}

}  // namespace
}  // namespace nesk::host
