// The libcurl client thread under faults of its own: work that throws, and an event loop that can
// no longer wait. Neither ends the process nor leaves a request waiting for ever; both are said on
// standard error.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "forward_support.h"
#include "test_server.h"
#include "proxy/forward/curl_loop.h"

namespace nesk::proxy::testing {
namespace {

// The descriptors of this process that are epoll sets.
std::set<int> epoll_sets() {
  std::set<int> sets;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.string() == "anon_inode:[eventpoll]") sets.insert(std::stoi(entry.path().filename().string()));
  }
  return sets;
}

TEST(ForwardClientThread, ATaskThatThrowsIsReportedAndTheThreadGoesOn) {
  auto loop = forward::CurlLoop::create(8);
  ASSERT_TRUE(loop) << loop.message();
  std::thread thread([&] {
    (*loop)->run([](CURL*, CURLcode) {}, [](CURL*, const std::string&) {},
                 [](forward::Clock::time_point) { return std::optional<forward::Clock::time_point>(); },
                 [](const std::string&) {});
  });
  ::testing::internal::CaptureStderr();
  std::promise<void> after;
  (*loop)->mailbox()->post([] { throw std::runtime_error("no memory for the next piece"); });
  (*loop)->mailbox()->post([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(5s), std::future_status::ready);
  (*loop)->stop();
  thread.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "upstream client: a handler failed: no memory for the next piece\n");
}

TEST(ForwardClientThread, AnEventLoopThatCanNoLongerWaitFailsItsRequestsAndSaysSo) {
  // Only libcurl's road runs on the client thread: the upstream plays a proxy named in the
  // environment, and never answers.
  ScriptedUpstream upstream([](UpstreamConnection& connection) {
    while (connection.read_request()) connection.wait_closed(10s);
  });
  const ProxyInEnvironment proxy(upstream.url());
  const auto before = epoll_sets();
  auto state = make_state("http://studio.invalid:4317");
  std::set<int> made;
  for (int fd : epoll_sets()) {
    if (!before.contains(fd)) made.insert(fd);
  }
  ASSERT_EQ(made.size(), 1u) << "the client thread's epoll set";

  auto waiting = start(state, get("/api/export/current"));
  ASSERT_TRUE(test::eventually([&] { return upstream.requests().size() == 1; }));

  // The set is replaced by a descriptor that is none: the next wait fails.
  ::testing::internal::CaptureStderr();
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(::dup2(null, *made.begin()), 0);
  ::close(null);
  auto later = start(state, get("/api/me"));  // wakes the thread

  ASSERT_TRUE(waiting->wait_end(5s)) << "the request waits for ever";
  EXPECT_EQ(waiting->status, 502);
  EXPECT_TRUE(waiting->body.starts_with("upstream: the client thread's event loop failed: epoll_wait: "))
      << waiting->body;
  // The one that woke the thread fails on its own socket, or with the loop.
  ASSERT_TRUE(later->wait_end(5s)) << "the request waits for ever";
  EXPECT_EQ(later->status, 502);
  EXPECT_TRUE(later->body.starts_with("upstream: ")) << later->body;
  // A request that comes afterwards fails at once too.
  auto after = forward(state, get("/api/status"));
  EXPECT_EQ(after->status, 502);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("upstream client: the client thread's event loop failed: epoll_wait: "),
            std::string::npos);
}

}  // namespace
}  // namespace nesk::proxy::testing
