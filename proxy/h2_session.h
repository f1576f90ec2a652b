#pragma once
// One cleartext HTTP/2 connection (prior knowledge), on an nghttp2 server session: the same routing
// and answers as HTTP/1.1, with many requests at once. Answer bodies are pulled by nghttp2 as its
// flow-control windows allow, so a slow reader holds the sender back; request bodies are consumed
// (and the client's window reopened) only as they are read.

#include <nghttp2/nghttp2.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "proxy/exchange.h"
#include "proxy/local_answer.h"
#include "proxy/server_context.h"

namespace nesk::proxy {

class H2Session : public std::enable_shared_from_this<H2Session> {
 public:
  H2Session(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> context);
  ~H2Session();
  // Exchange calls are queued: the forwarder's own answers may come from inside nghttp2's callbacks.
  static constexpr bool kCallsInline = false;

  H2Session(const H2Session&) = delete;
  H2Session& operator=(const H2Session&) = delete;

  // `received`: the bytes already read from the connection, the preface among them.
  void start(std::string received);

  // The forwarded exchange's operations, run on this connection's loop; `id` is the stream.
  void exchange_read_body(std::uint64_t id, std::size_t limit,
                          std::function<void(Result<std::string>)> done);
  void exchange_send_head(std::uint64_t id, int status, HeaderList headers);
  void exchange_send_body(std::uint64_t id, std::string chunk, std::function<void()> ready);
  void exchange_finish(std::uint64_t id);
  void exchange_abort(std::uint64_t id);
  void exchange_on_cancel(std::uint64_t id, std::function<void()> cancelled);
  void exchange_released(std::uint64_t id);

  boost::asio::any_io_executor executor() { return socket_.get_executor(); }

  // Something failed that the connection cannot go on from (no memory, a forwarder callback that
  // threw): the connection and its streams close, the server goes on.
  void fail() noexcept;

  struct Stream;
  struct Callbacks;

 private:
  friend struct Callbacks;

  Stream* find(std::uint64_t id);
  void dispatch(Stream& stream);
  void submit_local(Stream& stream, LocalAnswer answer);
  void request_complete(Stream& stream);
  void fail_body(Stream& stream, std::string message);
  void fire_cancel(Stream& stream);
  void stream_closed(Stream& stream);
  void forget(Stream& stream);
  void reset_stream(Stream& stream, std::uint32_t error_code);

  void begin(const std::string& received);
  void read();
  void receive(const char* data, std::size_t size);
  void schedule_flush();
  void flush();
  void close() noexcept;
  void arm_timer();
  void on_timer();
  void touch() { last_activity_ = std::chrono::steady_clock::now(); }

  boost::asio::ip::tcp::socket socket_;
  std::shared_ptr<ServerContext> context_;
  nghttp2_session* session_ = nullptr;
  std::unordered_map<std::int32_t, std::unique_ptr<Stream>> streams_;
  std::unique_ptr<char[]> in_;
  std::string out_;
  std::int64_t out_gauged_ = 0;
  std::vector<std::function<void()>> ready_;  // body pieces taken into `out_`, to acknowledge
  bool writing_ = false;
  bool flush_posted_ = false;
  bool closed_ = false;
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point last_activity_;
};

}  // namespace nesk::proxy
