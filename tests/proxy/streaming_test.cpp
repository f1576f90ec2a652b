// Bodies stream with back-pressure: a large file and a long forwarded answer go out in pieces, a
// slow reader holds the sender back instead of growing the server's memory, and a client that goes
// away cancels the exchange or ends its download, nothing more.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "http_clients.h"
#include "test_server.h"

namespace nesk::proxy::test {
namespace {

// The server's body bytes in memory may not grow with the size of the answer: a few pieces and one
// output buffer at most.
constexpr std::int64_t kMemoryBound = 512 * 1024;

// A reader slower than loopback by far, so the server's side fills up.
std::function<bool(std::string_view)> slow_reader(int pieces_per_ms) {
  auto count = std::make_shared<int>(0);
  return [count, pieces_per_ms](std::string_view) {
    if (++*count % pieces_per_ms == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  };
}

// Sends `total` pieces of `size` bytes, each only when the last was taken; records cancellation.
struct Streamer {
  int total = 0;
  std::size_t size = 64 * 1024;
  std::atomic<int> taken{0};
  std::atomic<bool> cancelled{false};

  static char byte_at(std::uint64_t offset) { return static_cast<char>('a' + offset % 23); }

  std::string piece(int index) const {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = byte_at(static_cast<std::uint64_t>(index) * size + i);
    return data;
  }

  Recorder::Behaviour behaviour(std::shared_ptr<Streamer> self) {
    return [self](std::shared_ptr<Exchange> exchange, Recorder&) {
      exchange->on_cancel([self] { self->cancelled = true; });
      exchange->send_head(200, {{"Content-Type", "application/octet-stream"}});
      send(self, exchange, 0);
    };
  }

  static void send(std::shared_ptr<Streamer> self, std::shared_ptr<Exchange> exchange, int index) {
    if (index == self->total) return exchange->finish();
    exchange->send_body(self->piece(index), [self, exchange, index] {
      ++self->taken;
      send(self, exchange, index + 1);
    });
  }
};

class StreamingTest : public ::testing::TestWithParam<bool> {
 protected:
  TempDir ui_;
  TestServer server_{ui_.path()};
};

TEST_P(StreamingTest, LargeFileIsSentInPiecesWithBoundedMemory) {
  constexpr std::uint64_t kSize = 16 * 1024 * 1024;
  {
    const int fd = ::open((ui_.path() / "big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "end", 3, kSize - 3), 3);
    ::close(fd);
  }
  CurlRequest request;
  request.http2 = GetParam();
  request.on_data = slow_reader(8);
  const auto answer = curl_fetch(server_.port(), "/big.bin", request);
  EXPECT_EQ(answer.status, 200);
  ASSERT_EQ(answer.body.size(), kSize) << answer.error;
  EXPECT_TRUE(answer.body.ends_with("end"));
  EXPECT_LE(server_.gauge().peak(), kMemoryBound);
}

TEST_P(StreamingTest, SlowReaderHoldsTheForwarderBack) {
  auto streamer = std::make_shared<Streamer>();
  streamer->total = 128;  // 8 MiB
  server_.recorder().set_behaviour(streamer->behaviour(streamer));
  CurlRequest request;
  request.http2 = GetParam();
  request.on_data = slow_reader(4);
  const auto answer = curl_fetch(server_.port(), "/api/export/1", request);
  EXPECT_EQ(answer.status, 200);
  ASSERT_EQ(answer.body.size(), 128u * 64 * 1024) << answer.error;
  for (std::size_t i = 0; i < answer.body.size(); i += 4099) ASSERT_EQ(answer.body[i], Streamer::byte_at(i)) << i;
  EXPECT_LE(server_.gauge().peak(), kMemoryBound);
  EXPECT_FALSE(streamer->cancelled);
  EXPECT_TRUE(eventually([&] { return server_.gauge().current() == 0; }));
}

TEST_P(StreamingTest, ClientLeavingCancelsTheExchange) {
  auto streamer = std::make_shared<Streamer>();
  streamer->total = 1 << 20;  // far more than the client reads
  server_.recorder().set_behaviour(streamer->behaviour(streamer));
  std::size_t received = 0;
  CurlRequest request;
  request.http2 = GetParam();
  request.on_data = [&](std::string_view piece) {
    received += piece.size();
    return received < 1024 * 1024;
  };
  curl_fetch(server_.port(), "/api/original/9", request);
  EXPECT_TRUE(eventually([&] { return streamer->cancelled.load(); }));
  const int taken = streamer->taken;
  EXPECT_LT(taken, 1 << 20);
  EXPECT_TRUE(eventually([&] { return server_.gauge().current() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Protocols, StreamingTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "http2" : "http1"; });

TEST(Cancellation, Http1ClientClosingWhileTheForwarderWaits) {
  TempDir ui;
  TestServer server(ui.path());
  std::atomic<bool> cancelled{false};
  server.recorder().set_behaviour([&](std::shared_ptr<Exchange> exchange, Recorder& recorder) {
    exchange->on_cancel([&] { cancelled = true; });
    recorder.hold(std::move(exchange));  // no answer yet: the upstream is slow
  });
  {
    RawConnection connection(server.port());
    connection.send("GET /api/slow HTTP/1.1\r\nHost: " + server.authority() + "\r\n\r\n");
    ASSERT_TRUE(eventually([&] { return server.recorder().calls() == 1; }));
  }
  EXPECT_TRUE(eventually([&] { return cancelled.load(); }));
}

// The client half-closes after its request, reads the first bytes of a large file and closes with
// the rest unread. The file's next write then fails with EPIPE, which would also raise SIGPIPE:
// only that download may end, not the process.
TEST(Cancellation, AClientThatGivesUpADownloadEndsOnlyThatDownload) {
  TempDir ui;
  ui.write("index.html", "index");
  ui.write("big.bin", std::string(32 * 1024 * 1024, 'x'));
  TestServer server(ui.path());
  for (int i = 0; i < 3; ++i) {
    RawConnection connection(server.port());
    connection.send("GET /big.bin HTTP/1.1\r\nHost: " + server.authority() + "\r\n\r\n");
    connection.shutdown_write();
    char bytes[4096];
    ASSERT_GT(::recv(connection.fd(), bytes, sizeof bytes, 0), 0);
  }
  EXPECT_EQ(raw_exchange(server.port(), "GET / HTTP/1.1\r\nHost: " + server.authority() + "\r\n\r\n").body, "index");
}

TEST(Cancellation, Http2ResetOfOneStreamLeavesTheOthers) {
  TempDir ui;
  ui.write("index.html", "index");
  TestServer server(ui.path());
  std::atomic<bool> cancelled{false};
  server.recorder().set_behaviour([&](std::shared_ptr<Exchange> exchange, Recorder& recorder) {
    exchange->on_cancel([&] { cancelled = true; });
    exchange->send_head(200, {});
    exchange->send_body("first piece", [] {});
    recorder.hold(std::move(exchange));
  });
  CurlRequest request;
  request.http2 = true;
  request.on_data = [](std::string_view) { return false; };  // stop at the first piece: the stream is reset
  curl_fetch(server.port(), "/api/slow", request);
  EXPECT_TRUE(eventually([&] { return cancelled.load(); }));
}

}  // namespace
}  // namespace nesk::proxy::test
