#pragma once
// One HTTP/1.1 connection: reads requests one after another (keep-alive, pipelining), answers
// static files and refusals itself, and serves forwarded requests through an Exchange. A
// connection that opens with the HTTP/2 preface is handed to an HTTP/2 session.
//
// By job: http1_session.cpp (the connection's life), http1_requests.cpp (reading requests and
// request bodies), http1_answers.cpp (writing answers), http1_file.cpp (sending a file).

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proxy/exchange.h"
#include "proxy/http1_head.h"
#include "proxy/http1_request_parser.h"
#include "proxy/local_answer.h"
#include "proxy/server_context.h"

namespace nesk::proxy {

class Http1Session : public std::enable_shared_from_this<Http1Session> {
 public:
  // Exchange calls made on the connection's own loop run at once rather than queued.
  static constexpr bool kCallsInline = true;

  Http1Session(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerContext> context);
  void start();

  // The forwarded exchange's operations, run on this connection's loop. `id` names the request;
  // calls for an exchange that is over are ignored.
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
  // threw): the connection closes, the server goes on.
  void fail() noexcept;

 private:
  static constexpr std::size_t kHeadReadSize = 4 * 1024;
  static constexpr std::string_view kCrlf = "\r\n";
  // At most this much of one file per turn of the loop, so one fast download cannot starve the
  // loop's other connections.
  static constexpr std::size_t kSendfileTurn = 1024 * 1024;

  struct Chunk {
    std::string data;
    std::function<void()> ready;
  };
  // The state of the forwarded exchange in progress.
  struct Forwarding {
    // User-provided, not defaulted: clang would otherwise judge the struct not default-constructible
    // while the enclosing class is still being defined, and std::optional::emplace() would fail.
    Forwarding() {}
    std::uint64_t id = 0;
    bool body_wanted = false;
    std::string body;
    std::function<void(Result<std::string>)> body_done;
    bool continue_pending = false;
    bool head_built = false;
    bool head_written = false;
    std::string head;
    Http1Framing framing;
    std::uint64_t sent = 0;  // body bytes accepted for the answer
    bool overflow = false;   // the forwarder sent more than its Content-Length
    bool finished = false;
    bool completed = false;  // the whole answer went out
    std::function<void()> cancelled;
    bool cancel_fired = false;
  };

  // Reading requests.
  void read_head();
  void parse_head();
  void read_more(void (Http1Session::*next)());
  void read_rest_of_head();
  void on_head();
  void refuse(int status, std::string text);
  void forward();
  void pump_body();
  void body_failed(std::string message);
  void watch_disconnect();
  void client_gone();

  // Writing answers.
  void send_local(LocalAnswer answer);
  void write_local();
  void send_file();
  void response_done();
  void schedule_flush();
  void flush();
  std::size_t write_now(const std::vector<boost::asio::const_buffer>& buffers);
  static void skip_written(std::vector<boost::asio::const_buffer>& buffers, std::size_t written);
  void flushed(boost::system::error_code ec, std::size_t chunks, std::int64_t body_bytes, bool ending);
  void exchange_complete();

  // The connection.
  void become_h2();
  void close_gracefully();
  void linger();
  void close() noexcept;
  void arm_timer();
  void on_timer();
  void touch() { last_activity_ = std::chrono::steady_clock::now(); }

  boost::asio::ip::tcp::socket socket_;
  std::shared_ptr<ServerContext> context_;
  boost::beast::flat_buffer in_;
  std::optional<Http1RequestParser> parser_;
  std::size_t scanned_ = 0;  // bytes of `in_` already searched for the end of the head
  std::uint64_t requests_ = 0;
  bool keep_alive_ = true;
  bool head_request_ = false;

  // A local answer being written.
  std::string out_;
  std::optional<FileBody> file_;
  std::uint64_t file_offset_ = 0;

  std::optional<Forwarding> forwarding_;
  // The forwarded answer's body pieces not written yet. Kept across requests: a deque allocates
  // as it is built, and pieces being written must not move when more come.
  std::deque<Chunk> queue_;
  bool writing_ = false;
  bool flush_posted_ = false;
  std::vector<boost::asio::const_buffer> gather_;
  std::string framing_bytes_;

  bool closed_ = false;
  bool lingering_ = false;
  bool reading_ahead_ = false;  // the read that watches for a disconnect during an answer is pending
  void (Http1Session::*after_ahead_)() = nullptr;  // what goes on once that read is done
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point last_activity_;
  // Set while a request head has come in part: the time by which it must be whole.
  std::optional<std::chrono::steady_clock::time_point> head_deadline_;
};

}  // namespace nesk::proxy
