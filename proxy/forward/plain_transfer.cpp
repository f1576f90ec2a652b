#include "proxy/forward/plain_transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <charconv>
#include <utility>

#include "platform/core/ascii.h"
#include "proxy/forward/request_head.h"
#include "platform/core/os_error.h"
#include "proxy/forward/transfer_text.h"

namespace nesk::proxy::forward {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// A redirect answer's body is read and dropped so its connection can be reused, up to this size;
// past it the connection is closed instead.
constexpr std::size_t kDrainLimit = 64 * 1024;
// A read asks for at least this much room; less is made by moving what is left to the buffer's
// start, or by a larger buffer for a line of the head that does not fit.
constexpr std::size_t kMinRead = 16 * 1024;
// An answer's head, interim answers included, stays below this.
constexpr std::size_t kHeadLimit = 100 * 1024;

std::optional<std::uint64_t> content_length(const HeaderList& fields, bool& invalid) {
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : fields) {
    if (!platform::iequals(name, "content-length")) continue;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || ec != std::errc{} || end != value.data() + value.size() || (length && *length != n)) {
      invalid = true;
      return std::nullopt;
    }
    length = n;
  }
  return length;
}

// Whether the field `name` lists `token` among its comma-separated values.
bool lists_token(const HeaderList& fields, std::string_view name, std::string_view token, bool last_only) {
  bool found = false;
  for (const auto& [field, value] : fields) {
    if (!platform::iequals(field, name)) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      std::string_view item = rest.substr(0, comma);
      while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
      while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
      const bool match = platform::iequals(item, token);
      if (last_only) {
        if (!item.empty()) found = match;
      } else if (match) {
        return true;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return found;
}

}  // namespace

PlainTransfer::PlainTransfer(asio::io_context& io, std::shared_ptr<const PlainSetup> setup,
                             UpstreamRequest request, std::shared_ptr<TransferSink> sink)
    : io_(io),
      setup_(std::move(setup)),
      sink_(std::move(sink)),
      body_(std::move(request.body)),
      started_(Clock::now()),
      hop_(std::move(request.hop)),
      timer_(io) {}

template <class Step>
void PlainTransfer::guarded(Step&& step) noexcept {
  // A step that throws, for want of memory to pass the answer on, ends this transfer where it
  // stands without telling the sink, whose own call most likely failed; the loop goes on.
  try {
    step();
  } catch (...) {
    end();
  }
}

void PlainTransfer::start() {
  guarded([&] {
    arm_timer();
    begin_hop();
  });
}

void PlainTransfer::cancel_soon() {
  asio::post(io_, [self = shared_from_this()] {
    self->guarded([&] {
      if (self->delegate_) self->delegate_->cancel_soon();
      self->end();
    });
  });
}

void PlainTransfer::begin_hop() {
  head_ = ResponseHead();
  phase_ = Phase::Head;
  head_scanned_ = 0;
  head_bytes_ = 0;
  received_ = false;
  retried_ = false;
  const Url& url = hop_.url;
  pool_key_.clear();
  pool_key_ += std::to_string(setup_->client_id);
  pool_key_ += ' ';
  pool_key_ += url.host;
  pool_key_ += ':';
  pool_key_ += url.port;
  const bool head = hop_.method == "HEAD";
  const std::size_t body_size = hop_.with_body && body_ && !head ? body_->size() : 0;
  request_head_ = request_head(hop_, body_size);
  connection_ = PlainPool::of(io_).take(pool_key_);
  reused_ = connection_ != nullptr;
  if (reused_) return write_request();
  connect();
}

void PlainTransfer::connect() {
  reused_ = false;
  std::string host = hop_.url.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = hop_.url.port.empty() ? "80" : hop_.url.port;
  error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (!ec) {
    unsigned short number = 0;
    std::from_chars(port.data(), port.data() + port.size(), number);
    return connect_to({tcp::endpoint(address, number)}, 0, {});
  }
  if (!resolver_) resolver_.emplace(io_);
  resolver_->async_resolve(host, port, [self = shared_from_this(), host](const error_code& ec, tcp::resolver::results_type results) {
    self->guarded([&] {
      if (self->phase_ == Phase::Ended) return;
      if (ec || results.empty()) return self->fail("Could not resolve host: " + host);
      std::vector<tcp::endpoint> endpoints;
      for (const auto& entry : results) endpoints.push_back(entry.endpoint());
      self->connect_to(std::move(endpoints), 0, {});
    });
  });
}

void PlainTransfer::connect_to(std::vector<tcp::endpoint> endpoints, std::size_t index, std::string last_error) {
  if (index == endpoints.size()) {
    return fail("Failed to connect to " + hop_.url.host + " port " +
                (hop_.url.port.empty() ? std::string("80") : hop_.url.port) + ": " + last_error);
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
  connection_->socket.async_connect(
      endpoint, [self = shared_from_this(), endpoints = std::move(endpoints), index](const error_code& ec) mutable {
        self->guarded([&] {
          if (self->phase_ == Phase::Ended) return;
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
  std::array<asio::const_buffer, 2> buffers{asio::buffer(request_head_), asio::const_buffer()};
  const bool head = hop_.method == "HEAD";
  if (hop_.with_body && body_ && !head) buffers[1] = asio::buffer(*body_);
  in_start_ = in_used_ = 0;
  // A request that fits the socket's buffer is written at once, without a turn of the loop; a
  // failure is left to the asynchronous write, which reports it as usual.
  iovec pieces[2] = {{const_cast<void*>(buffers[0].data()), buffers[0].size()},
                     {const_cast<void*>(buffers[1].data()), buffers[1].size()}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = buffers[1].size() > 0 ? 2 : 1;
  const ssize_t n = ::sendmsg(connection_->socket.native_handle(), &message, MSG_NOSIGNAL);
  std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
  if (written == buffers[0].size() + buffers[1].size()) return read();
  for (auto& buffer : buffers) {
    const std::size_t skip = std::min(written, buffer.size());
    buffer += skip;
    written -= skip;
  }
  asio::async_write(connection_->socket, buffers,
                    [self = shared_from_this(), connection = connection_](const error_code& ec, std::size_t) {
                      self->guarded([&] {
                        if (self->phase_ == Phase::Ended || self->connection_ != connection) return;
                        if (ec) return self->connection_failed(ec, "Send failure");
                        self->read();
                      });
                    });
}

void PlainTransfer::read() {
  if (reading_) return;
  make_room();
  reading_ = true;
  connection_->socket.async_read_some(
      asio::buffer(in_.get() + in_used_, in_size_ - in_used_),
      [self = shared_from_this(), connection = connection_](const error_code& ec, std::size_t n) {
        self->guarded([&] {
          if (self->phase_ == Phase::Ended || self->connection_ != connection) return;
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
  if (n > 0) {
    received_ = true;
    in_used_ += n;
  }
  if (phase_ == Phase::Head) {
    if (n > 0) parse_head();
    if (phase_ != Phase::Head || !ec) return;
    return connection_failed(ec, "Recv failure");
  }
  if (n > 0) {
    last_data_ = Clock::now();
    take_body();
    if (phase_ == Phase::Ended || !connection_) return;
    if (!ec) return continue_reading();
  }
  if (ec == asio::error::eof) {
    if (framing_ == Framing::UntilClose) return body_ended();
    if (phase_ == Phase::Draining) {
      // The rest of a redirect answer is not needed: the next hop goes on.
      release_connection(false);
      return follow_redirect();
    }
    return fail(framing_ == Framing::Length
                    ? "transfer closed with " + std::to_string(body_left_) + " bytes remaining to read"
                    : "transfer closed with outstanding read data remaining");
  }
  if (ec) return fail("Recv failure: " + ec.message());
  continue_reading();
}

void PlainTransfer::connection_failed(const error_code& ec, const char* what) {
  // A pooled connection the upstream closed just as it was taken: the request never reached it, so
  // it is sent again once on a new connection, as any HTTP client does.
  if (retry_on_fresh_connection()) return;
  if (ec == asio::error::eof && !received_) return fail("Empty reply from server");
  fail(std::string(what) + ": " + ec.message());
}

bool PlainTransfer::retry_on_fresh_connection() {
  if (!reused_ || received_ || retried_) return false;
  retried_ = true;
  release_connection(false);
  connect();
  return true;
}

void PlainTransfer::parse_head() {
  while (phase_ == Phase::Head) {
    const std::string_view bytes(in_.get() + in_start_, in_used_ - in_start_);
    const auto line_end = bytes.find('\n', head_scanned_);
    if (line_end == std::string_view::npos) {
      head_scanned_ = bytes.size();
      head_bytes_ += bytes.size();
      if (head_bytes_ > kHeadLimit) return fail("Too large response headers");
      head_bytes_ -= bytes.size();
      return read();
    }
    const std::string_view line = bytes.substr(0, line_end + 1);
    head_bytes_ += line.size();
    if (head_bytes_ > kHeadLimit) return fail("Too large response headers");
    if (line.starts_with("HTTP/")) {
      http10_ = line.starts_with("HTTP/1.0");
    } else if (head_.status() == 0) {
      return fail("Unsupported HTTP version in response");
    }
    const bool ended = head_.add_line(line);
    in_start_ += line.size();
    head_scanned_ = 0;
    if (!ended) continue;
    const int status = head_.status();
    if (status >= 100 && status < 200) {
      head_ = ResponseHead();  // an interim answer; the final one follows
      continue;
    }
    on_head();
    return;
  }
}

void PlainTransfer::on_head() {
  const int status = head_.status();
  auto next = next_hop(hop_, status, head_.field("location"));
  if (auto* error = std::get_if<Error>(&next)) return fail(error->message);
  close_after_ = http10_ || lists_token(head_.fields(), "connection", "close", false);
  if (!decide_framing()) return;
  if (auto* hop = std::get_if<Hop>(&next)) {
    if (redirects_ == setup_->options.max_redirects) {
      return fail("too many redirects (more than " + std::to_string(redirects_) + ")");
    }
    ++redirects_;
    next_ = std::move(*hop);
    drained_ = 0;
    phase_ = Phase::Draining;
    // A body too large to read through, or one that ends only with the connection, is not read.
    if (framing_ == Framing::UntilClose || (framing_ == Framing::Length && body_left_ > kDrainLimit)) {
      release_connection(false);
      return follow_redirect();
    }
    take_body();
    return continue_reading();
  }
  phase_ = Phase::Streaming;
  last_data_ = Clock::now();
  // The idle limit may come before the head deadline the timer waits for.
  if (deadline() < timer_at_) arm_timer();
  if (!sink_->on_head(status, head_.take_fields())) return end();
  take_body();
  continue_reading();
}

bool PlainTransfer::decide_framing() {
  const int status = head_.status();
  body_left_ = 0;
  if (hop_.method == "HEAD" || status == 204 || status == 304) {
    framing_ = Framing::None;
    return true;
  }
  const HeaderList& fields = head_.fields();
  const bool has_coding = std::any_of(fields.begin(), fields.end(), [](const auto& field) {
    return platform::iequals(field.first, "transfer-encoding");
  });
  if (has_coding) {
    framing_ = lists_token(fields, "transfer-encoding", "chunked", true) ? Framing::Chunked : Framing::UntilClose;
    chunked_ = ChunkedBody();
  } else {
    bool invalid = false;
    const auto length = content_length(fields, invalid);
    if (invalid) {
      fail("Invalid Content-Length: value");
      return false;
    }
    framing_ = length ? Framing::Length : Framing::UntilClose;
    if (length) body_left_ = *length;
  }
  if (framing_ == Framing::UntilClose) close_after_ = true;
  return true;
}

void PlainTransfer::take_body() {
  bool ended = false;
  while (!ended && (phase_ == Phase::Draining || phase_ == Phase::Streaming)) {
    const std::string_view bytes(in_.get() + in_start_, in_used_ - in_start_);
    switch (framing_) {
      case Framing::None:
        ended = true;
        break;
      case Framing::Length: {
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, bytes.size()));
        if (take > 0) body_bytes(bytes.substr(0, take));
        in_start_ += take;
        body_left_ -= take;
        ended = body_left_ == 0;
        break;
      }
      case Framing::Chunked:
        in_start_ += chunked_.feed(bytes, [&](std::string_view data) { body_bytes(data); });
        if (chunked_.failed()) return fail("invalid chunked encoding in the answer");
        ended = chunked_.done();
        break;
      case Framing::UntilClose:
        if (!bytes.empty()) body_bytes(bytes);
        in_start_ = in_used_;
        break;
    }
    if (!ended) break;
  }
  if (phase_ == Phase::Draining && drained_ > kDrainLimit) {
    release_connection(false);
    return follow_redirect();
  }
  if (ended && (phase_ == Phase::Draining || phase_ == Phase::Streaming)) body_ended();
}

void PlainTransfer::body_bytes(std::string_view bytes) {
  if (phase_ == Phase::Draining) {
    drained_ += bytes.size();
    return;
  }
  if (!in_flight_) return send_chunk(std::string(bytes));
  // The held bytes become one chunk: one allocation, filled in place.
  if (held_.empty()) held_.reserve(std::max(bytes.size(), setup_->options.held_body_limit));
  held_.append(bytes);
}

void PlainTransfer::continue_reading() {
  if (phase_ != Phase::Draining && phase_ != Phase::Streaming) return;
  // A page that has not taken what is held yet holds the upstream back: reading resumes when it has.
  if (!connection_ || held_.size() >= setup_->options.held_body_limit) return;
  read();
}

void PlainTransfer::body_ended() {
  // Bytes read beyond the answer (a body sent with the answer to a HEAD request) are dropped, as
  // libcurl drops them; any that come later make the pool close the connection.
  const bool reusable = !close_after_ && framing_ != Framing::UntilClose;
  release_connection(reusable);
  if (phase_ == Phase::Draining) return follow_redirect();
  if (held_.empty()) return complete();
  upstream_done_ = true;  // the rest goes out as the page takes it
}

void PlainTransfer::send_chunk(std::string chunk) {
  in_flight_ = true;
  auto ready = [self = shared_from_this()] {
    // Most answers have ended by the time the page takes their last chunk: nothing to do then.
    if (self->ended_.load(std::memory_order_acquire)) return;
    asio::post(self->io_, [self] { self->guarded([&] { self->on_page_ready(); }); });
  };
  try {
    sink_->on_body(std::move(chunk), std::move(ready));
  } catch (const std::exception& error) {
    // No memory to pass the piece on: this answer is cut off, the others go on.
    fail(error.what());
  }
}

void PlainTransfer::on_page_ready() {
  if (phase_ != Phase::Streaming) return;
  in_flight_ = false;
  if (!held_.empty()) send_chunk(std::exchange(held_, std::string()));
  if (upstream_done_) return complete();
  continue_reading();
}

void PlainTransfer::follow_redirect() {
  hop_ = std::move(*next_);
  next_.reset();
  if (hop_.url.scheme == "http" && !setup_->via_proxy) return begin_hop();
  // https, or a proxy to go through: the libcurl client carries the rest of the chain, under the
  // same deadline and redirect count.
  auto client = setup_->client.lock();
  if (!client) return fail("the upstream client has stopped");
  auto sink = std::exchange(sink_, nullptr);
  delegate_ = client->continue_with_curl(UpstreamRequest{std::move(hop_), body_}, std::move(sink), started_, redirects_);
  phase_ = Phase::Ended;
  ended_.store(true, std::memory_order_release);
  timer_.cancel();
  return_buffer();
}

void PlainTransfer::arm_timer() {
  timer_at_ = deadline();
  timer_.expires_at(timer_at_);
  timer_.async_wait([self = shared_from_this()](const error_code& ec) {
    if (ec || self->phase_ == Phase::Ended) return;
    self->guarded([&] { self->on_timer(); });
  });
}

void PlainTransfer::on_timer() {
  if (Clock::now() < deadline()) return arm_timer();
  const auto& options = setup_->options;
  fail(phase_ == Phase::Streaming ? "no data for " + seconds_text(options.idle_timeout)
                                  : "no answer within " + seconds_text(options.head_timeout));
}

Clock::time_point PlainTransfer::deadline() const {
  if (phase_ == Phase::Streaming) return last_data_ + setup_->options.idle_timeout;
  return started_ + setup_->options.head_timeout;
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

void PlainTransfer::complete() {
  auto sink = sink_;
  end();
  if (sink) sink->on_complete();
}

void PlainTransfer::fail(std::string message) {
  auto sink = sink_;
  end();
  if (sink) sink->on_failure(std::move(message));
}

void PlainTransfer::end() {
  if (phase_ == Phase::Ended) return;
  phase_ = Phase::Ended;
  ended_.store(true, std::memory_order_release);
  release_connection(false);
  if (resolver_) resolver_->cancel();
  timer_.cancel();
  held_.clear();
  sink_.reset();
  return_buffer();
}

}  // namespace nesk::proxy::forward
