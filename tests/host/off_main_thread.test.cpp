// Work handed off the window's thread: it runs elsewhere, and what follows runs back on the thread
// of the default main context, without waiting for anything else.

#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/posix/off_main_thread.h"

namespace nesk::platform {
namespace {

// Turns the default main context until `done` holds; false when it did not within 10 seconds.
bool spin_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::yield();
  }
  return true;
}

TEST(OffMainThread, TheWorkRunsElsewhereAndWhatFollowsOnTheLoopsThread) {
  std::thread::id worked_on;
  std::thread::id followed_on;
  bool followed = false;
  ASSERT_TRUE(run_off_main_thread([&] { worked_on = std::this_thread::get_id(); },
                                  [&] {
                                    followed_on = std::this_thread::get_id();
                                    followed = true;
                                  })
                  .ok());
  ASSERT_TRUE(spin_until([&] { return followed; }));
  EXPECT_NE(worked_on, std::this_thread::get_id());
  EXPECT_EQ(followed_on, std::this_thread::get_id());
}

TEST(OffMainThread, WorkThatDoesNotEndHoldsUpNeitherTheLoopNorOtherWork) {
  // Stands in for a look at a share whose server is gone.
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::atomic<bool> stuck_followed{false};
  ASSERT_TRUE(run_off_main_thread(
                  [&] {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return release; });
                  },
                  [&] { stuck_followed = true; })
                  .ok());
  bool other_followed = false;
  ASSERT_TRUE(run_off_main_thread([] {}, [&] { other_followed = true; }).ok());
  EXPECT_TRUE(spin_until([&] { return other_followed; }));
  EXPECT_FALSE(stuck_followed);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  EXPECT_TRUE(spin_until([&] { return stuck_followed.load(); }));
}

}  // namespace
}  // namespace nesk::platform
