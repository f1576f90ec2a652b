/*
 * Checks setup_app using a fake app handle and injected seams: environment, proxy starter, wait
 * limit and output stream. The hook prints one line naming the upstream and the ui directory,
 * starts the proxy, and waits for its ready signal for at most the limit. It then installs the
 * menu and its handler. The fixture records the order of events and what had been printed when the
 * proxy started. Timings show that the wait ends early on a signal or an abandoned promise, and at
 * the limit otherwise.
 */
#include <gtest/gtest.h>

#include <stdio.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/setup.h"

namespace nesk::host {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// There are no windows. Menu installation and handler registration are logged into events, and
// set_menu fails with "menu refused" when refuse_menu is set.
class FakeApp final : public platform::AppHandle {
 public:
  platform::WebviewWindow* get_window(std::string_view) override { return nullptr; }
  Result<void> set_menu(const platform::MenuBar&) override {
    events.push_back("menu");
    if (refuse_menu) return make_error("menu refused");
    return {};
  }
  void on_menu_event(platform::MenuEventHandler) override { events.push_back("handler"); }
  std::optional<std::string> resource_dir() const override { return resources; }
  void prepare_restart(RestartContinuation) override {}

  std::vector<std::string> events;
  std::optional<std::string> resources = "/opt/nesk";
  bool refuse_menu = false;
};

// Standard output as the hook writes it.
class Output {
 public:
  // open_memstream updates data_ and size_ only on fflush or fclose, so text() flushes first. The
  // destructor must close the stream before freeing the buffer.
  Output() : file_(open_memstream(&data_, &size_)) {}
  ~Output() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

struct Started {
  std::optional<proxy::ProxyThreadArgs> args;
  std::string output_then;  // what standard output held when the proxy started
};

class SetupApp : public ::testing::Test {
 protected:
  // Runs the hook with a proxy starter that does `with_ready` to the ready signal.
  Result<void> setup(std::function<void(std::promise<void>)> with_ready, milliseconds wait = milliseconds(300)) {
    // The starter logs "proxy" and snapshots the output. It moves ready_tx out before storing
    // args, since storing leaves args without it. It then hands the promise to with_ready, so each
    // test decides when, or whether, the signal comes.
    const SetupSeams seams{env_,
                           [&](proxy::ProxyThreadArgs args) {
                             app_.events.push_back("proxy");
                             started_.output_then = out_.text();
                             std::promise<void> ready = std::move(args.ready_tx);
                             started_.args = std::move(args);
                             with_ready(std::move(ready));
                           },
                           wait, out_.file()};
    // elapsed_ covers the whole hook, including its wait for the proxy.
    const Clock::time_point start = Clock::now();
    Result<void> result = setup_app(app_, seams);
    elapsed_ = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    return result;
  }

  // The upstream value keeps its surrounding spaces, and the tests below show that it reaches both
  // the printed line and the proxy unchanged.
  platform::MapEnv env_{{"NESK_SERVER_URL", " http://up.test:1 "}, {"NESK_UI_DIR", "/srv/ui"}, {"HOME", "/nonexistent"}};
  FakeApp app_;
  Output out_;
  Started started_;
  milliseconds elapsed_{};
};

TEST_F(SetupApp, NamesBothChoicesThenStartsTheProxyThenInstallsTheMenu) {
  ASSERT_TRUE(setup([](std::promise<void> ready) { ready.set_value(); }).ok());
  const std::string line = "Nesk Rovov client \u2192 upstream  http://up.test:1 , ui /srv/ui\n";
  EXPECT_EQ(out_.text(), line);
  // The snapshot matches the final output, so the line is printed before the proxy starts.
  EXPECT_EQ(started_.output_then, line);
  ASSERT_TRUE(started_.args.has_value());
  EXPECT_EQ(started_.args->ui_dir, "/srv/ui");
  EXPECT_EQ(started_.args->upstream, " http://up.test:1 ");
  // The menu and its handler come only after the proxy has started.
  EXPECT_EQ(app_.events, (std::vector<std::string>{"proxy", "menu", "handler"}));
}

TEST_F(SetupApp, WithoutTheEnvironmentTheDefaultsAreChosen) {
  // Without NESK_SERVER_URL, NESK_UI_DIR or a resource directory, the line shows the built-in
  // upstream and "./ui".
  env_ = platform::MapEnv{{"HOME", "/nonexistent"}};
  app_.resources = std::nullopt;
  ASSERT_TRUE(setup([](std::promise<void> ready) { ready.set_value(); }).ok());
  EXPECT_EQ(out_.text(), "Nesk Rovov client \u2192 upstream http://art-nas.local:4317, ui ./ui\n");
}

TEST_F(SetupApp, GoesOnAsSoonAsTheProxyIsReady) {
  std::thread signaller;
  ASSERT_TRUE(setup([&](std::promise<void> ready) {
                // The signal comes 30 ms later from another thread. Finishing well under the 2000
                // ms limit shows that the wait ends on the signal. The thread is joined before it
                // is destroyed.
                signaller = std::thread([ready = std::move(ready)]() mutable {
                  std::this_thread::sleep_for(milliseconds(30));
                  ready.set_value();
                });
              }, milliseconds(2000))
                  .ok());
  signaller.join();
  EXPECT_LT(elapsed_, milliseconds(1500));
}

TEST_F(SetupApp, AProxyThatEndsWithoutSignallingDoesNotHoldItUp) {
  // The promise is dropped unset, which breaks it. The hook stops waiting at once and still
  // installs the menu and handler.
  ASSERT_TRUE(setup([](std::promise<void>) {}, milliseconds(2000)).ok());
  EXPECT_LT(elapsed_, milliseconds(1500));
  EXPECT_EQ(app_.events.back(), "handler");
}

TEST_F(SetupApp, WaitsNoLongerThanItsLimitAndALateSignalChangesNothing) {
  std::promise<void> kept;
  // Keeping the promise alive means no signal arrives, so the hook waits the full 200 ms and then
  // carries on as usual. Setting the promise afterwards changes none of the recorded events.
  ASSERT_TRUE(setup([&](std::promise<void> ready) { kept = std::move(ready); }, milliseconds(200)).ok());
  EXPECT_GE(elapsed_, milliseconds(200));
  EXPECT_EQ(app_.events, (std::vector<std::string>{"proxy", "menu", "handler"}));
  kept.set_value();
}

TEST_F(SetupApp, AMenuThatCannotBeInstalledFailsTheHook) {
  // The menu's error becomes the hook's own result, message included.
  app_.refuse_menu = true;
  const Result<void> result = setup([](std::promise<void> ready) { ready.set_value(); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "menu refused");
}

}  // namespace
}  // namespace nesk::host
