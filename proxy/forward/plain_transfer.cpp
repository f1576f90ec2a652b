#include "proxy/forward/plain_transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/core/os_error.h"
#include "proxy/forward/request_head.h"

namespace nesk::proxy::forward {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// A read asks for at least this much room; less is made by moving what is left to the buffer's
// start, or by a larger buffer for a line of the head that does not fit.
constexpr std::size_t kMinRead = 16 * 1024;

// Whether a pooled connection is still open: an idle one has nothing to read, so anything there (the
// upstream's close, a reset, bytes nobody asked for) means it cannot carry a request.
bool still_open(PlainConnection& connection) {
  char byte;
  const ssize_t n = ::recv(connection.socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

}  // namespace

PlainTransfer::PlainTransfer(asio::io_context& io, std::shared_ptr<const PlainSetup> setup,
                             UpstreamRequest request, std::shared_ptr<TransferSink> sink)
    : Transfer(setup->options, std::move(request), std::move(sink), Clock::now(), 0),
      io_(io),
      setup_(std::move(setup)),
      timer_(io) {}

void PlainTransfer::start() {
  guarded([&] {
    arm_timer();
    send_hop();
  });
}

void PlainTransfer::post(std::function<void()> step) { asio::post(io_, std::move(step)); }

bool PlainTransfer::carries(const Hop& hop) const { return hop.url.scheme == "http" && !setup_->via_proxy; }

std::shared_ptr<UpstreamCall> PlainTransfer::hand_over(UpstreamRequest request, std::shared_ptr<TransferSink> sink,
                                                       Clock::time_point started, int redirects) {
  auto client = setup_->client.lock();
  if (!client) return nullptr;
  return client->continue_with_curl(std::move(request), std::move(sink), started, redirects);
}

void PlainTransfer::send_hop() {
  retried_ = false;
  const Url& url = hop().url;
  pool_key_.clear();
  pool_key_ += std::to_string(setup_->client_id);
  pool_key_ += ' ';
  pool_key_ += url.host;
  pool_key_ += ':';
  pool_key_ += url.port;
  request_head_ = request_head(hop(), request_body().size());
  connection_ = PlainPool::of(io_).take(pool_key_);
  reused_ = connection_ != nullptr;
  // A request that must not go out twice takes no connection the upstream has already closed: it
  // could not be sent again on a new one once it was written.
  if (reused_ && !idempotent(hop().method) && !still_open(*connection_)) release_connection(false);
  if (connection_) return write_request();
  connect();
}

void PlainTransfer::connect() {
  reused_ = false;
  std::string host = hop().url.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = hop().url.port.empty() ? "80" : hop().url.port;
  error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (!ec) {
    unsigned short number = 0;
    std::from_chars(port.data(), port.data() + port.size(), number);
    return connect_to({tcp::endpoint(address, number)}, 0, {});
  }
  if (!resolver_) resolver_.emplace(io_);
  auto self = std::static_pointer_cast<PlainTransfer>(shared_from_this());
  resolver_->async_resolve(host, port, [self, host](const error_code& ec, tcp::resolver::results_type results) {
    self->guarded([&] {
      if (self->ended()) return;
      if (ec || results.empty()) return self->road_failed("Could not resolve host: " + host);
      std::vector<tcp::endpoint> endpoints;
      for (const auto& entry : results) endpoints.push_back(entry.endpoint());
      self->connect_to(std::move(endpoints), 0, {});
    });
  });
}

void PlainTransfer::connect_to(std::vector<tcp::endpoint> endpoints, std::size_t index, std::string last_error) {
  if (index == endpoints.size()) {
    return road_failed("Failed to connect to " + hop().url.host + " port " +
                       (hop().url.port.empty() ? std::string("80") : hop().url.port) + ": " + last_error);
  }
  const tcp::endpoint endpoint = endpoints[index];
  connection_ = std::make_shared<PlainConnection>(io_);
  // Every socket the program opens is closed on exec, so no launched program inherits one.
  const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  error_code ec;
  if (fd < 0) return connect_to(std::move(endpoints), index + 1, platform::os_error_text(errno));
  connection_->socket.assign(endpoint.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    return connect_to(std::move(endpoints), index + 1, ec.message());
  }
  auto self = std::static_pointer_cast<PlainTransfer>(shared_from_this());
  connection_->socket.async_connect(
      endpoint, [self, endpoints = std::move(endpoints), index](const error_code& ec) mutable {
        self->guarded([&] {
          if (self->ended()) return;
          if (ec) {
            error_code ignored;
            self->connection_->socket.close(ignored);
            return self->connect_to(std::move(endpoints), index + 1, ec.message());
          }
          error_code ignored;
          self->connection_->socket.set_option(tcp::no_delay(true), ignored);
          self->write_request();
        });
      });
}

void PlainTransfer::write_request() {
  reader_.emplace(static_cast<AnswerEvents&>(*this), hop().method == "HEAD" ? AnswerBody::none : AnswerBody::read);
  const std::string_view body = request_body();
  std::array<asio::const_buffer, 2> buffers{asio::buffer(request_head_), asio::buffer(body.data(), body.size())};
  in_start_ = in_used_ = 0;
  // A request that fits the socket's buffer is written at once, without a turn of the loop; a
  // failure is left to the asynchronous write, which reports it as usual.
  iovec pieces[2] = {{const_cast<void*>(buffers[0].data()), buffers[0].size()},
                     {const_cast<void*>(buffers[1].data()), buffers[1].size()}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = buffers[1].size() > 0 ? 2 : 1;
  const ssize_t n = ::sendmsg(connection_->socket.native_handle(), &message, MSG_NOSIGNAL);
  written_ = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (written_ == buffers[0].size() + buffers[1].size()) return read();
  std::size_t skip = written_;
  for (auto& buffer : buffers) {
    const std::size_t part = std::min(skip, buffer.size());
    buffer += part;
    skip -= part;
  }
  auto self = std::static_pointer_cast<PlainTransfer>(shared_from_this());
  asio::async_write(connection_->socket, buffers,
                    [self, connection = connection_](const error_code& ec, std::size_t n) {
                      self->guarded([&] {
                        if (self->ended() || self->connection_ != connection) return;
                        self->written_ += n;
                        if (ec) return self->connection_failed(ec, "Send failure");
                        self->read();
                      });
                    });
}

void PlainTransfer::read() {
  if (reading_) return;
  make_room();
  reading_ = true;
  auto self = std::static_pointer_cast<PlainTransfer>(shared_from_this());
  connection_->socket.async_read_some(
      asio::buffer(in_.get() + in_used_, in_size_ - in_used_),
      [self, connection = connection_](const error_code& ec, std::size_t n) {
        self->guarded([&] {
          if (self->ended() || self->connection_ != connection) return;
          self->reading_ = false;
          self->on_read(ec, n);
        });
      });
}

void PlainTransfer::make_room() {
  if (in_start_ == in_used_) in_start_ = in_used_ = 0;
  if (!in_) {
    in_ = PlainPool::of(io_).take_buffer();
    in_size_ = PlainPool::kBufferSize;
  }
  if (in_size_ - in_used_ >= kMinRead) return;
  const std::size_t left = in_used_ - in_start_;
  if (in_size_ - left >= kMinRead) {
    std::memmove(in_.get(), in_.get() + in_start_, left);
  } else {
    auto larger = std::make_unique_for_overwrite<char[]>(in_size_ * 2);
    std::memcpy(larger.get(), in_.get() + in_start_, left);
    in_ = std::move(larger);
    in_size_ *= 2;
  }
  in_start_ = 0;
  in_used_ = left;
}

void PlainTransfer::return_buffer() {
  if (in_size_ == PlainPool::kBufferSize) PlainPool::of(io_).give_buffer(std::move(in_));
  in_.reset();
  in_size_ = 0;
}

void PlainTransfer::on_read(const error_code& ec, std::size_t n) {
  in_used_ += n;
  if (n > 0 && take_answer() != AnswerReader::State::reading) return;
  if (!ec) return read();
  if (!reader_->started()) return connection_failed(ec, "Recv failure");
  if (ec == asio::error::eof) return answer_over(reader_->end_of_input());
  release_connection(false);
  road_failed("Recv failure: " + ec.message());
}

// Reads what has arrived, up to where the page holds the answer back (resume() goes on from there).
// Returns how far this answer got; `reading` only when it goes on, on this connection.
AnswerReader::State PlainTransfer::take_answer() {
  std::string_view bytes(in_.get() + in_start_, in_used_ - in_start_);
  const auto state = reader_->read(bytes);
  if (ended()) return AnswerReader::State::stopped;
  in_start_ = in_used_ - bytes.size();
  answer_over(state);
  return state;
}

void PlainTransfer::answer_over(AnswerReader::State state) {
  if (ended()) return;
  switch (state) {
    case AnswerReader::State::complete:
      // Bytes read beyond the answer (a body sent with the answer to a HEAD request) are dropped,
      // as libcurl drops them; any that come later make the pool close the connection.
      release_connection(reader_->reusable());
      return answer_ended();
    case AnswerReader::State::stopped:
      release_connection(false);
      return answer_ended();
    case AnswerReader::State::broken:
      release_connection(false);
      return road_failed(reader_->error());
    case AnswerReader::State::reading:
    case AnswerReader::State::held:
      return;
  }
}

void PlainTransfer::resume() {
  if (take_answer() == AnswerReader::State::reading) read();
}

void PlainTransfer::connection_failed(const error_code& ec, const char* what) {
  // A pooled connection the upstream closed just as it was taken: the request may be sent once more
  // on a new one, as any HTTP client does, unless that could make it act twice.
  if (retry_on_fresh_connection()) return;
  release_connection(false);
  if (ec == asio::error::eof) return road_failed("Empty reply from server");
  road_failed(std::string(what) + ": " + ec.message());
}

bool PlainTransfer::retry_on_fresh_connection() {
  if (!reused_ || reader_->started() || retried_) return false;
  // Once a byte of it is on its way, only a request that may be repeated is sent again.
  if (written_ > 0 && !idempotent(hop().method)) return false;
  retried_ = true;
  release_connection(false);
  connect();
  return true;
}

void PlainTransfer::deadline_moved() {
  // The idle limit may come before the head deadline the timer waits for.
  if (deadline() < timer_at_) arm_timer();
}

void PlainTransfer::arm_timer() {
  timer_at_ = deadline();
  timer_.expires_at(timer_at_);
  auto self = std::static_pointer_cast<PlainTransfer>(shared_from_this());
  timer_.async_wait([self](const error_code& ec) {
    if (ec || self->ended()) return;
    self->guarded([&] { self->on_timer(); });
  });
}

void PlainTransfer::on_timer() {
  if (Clock::now() < deadline()) return arm_timer();
  expire();
}

void PlainTransfer::release_connection(bool reusable) {
  if (!connection_) return;
  reading_ = false;
  if (reusable) {
    PlainPool::of(io_).give(pool_key_, std::move(connection_), setup_->budget);
  } else {
    error_code ignored;
    connection_->socket.close(ignored);
  }
  connection_.reset();
  in_start_ = in_used_ = 0;
}

void PlainTransfer::stop_road() {
  release_connection(false);
  if (resolver_) resolver_->cancel();
  timer_.cancel();
  return_buffer();
}

}  // namespace nesk::proxy::forward
