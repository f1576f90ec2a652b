#include "proxy/http1_session.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>

#include <cerrno>
#include <cstdio>

#include "proxy/h2_session.h"
#include "proxy/route.h"
#include "proxy/session_exchange.h"

namespace nesk::proxy {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::size_t kHeadReadSize = 4 * 1024;
constexpr std::size_t kBodyReadSize = 64 * 1024;
// At most this much of one file per turn of the loop, so one fast download cannot starve the
// loop's other connections.
constexpr std::size_t kSendfileTurn = 1024 * 1024;
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kLastChunk = "0\r\n\r\n";

}  // namespace

Http1Session::Http1Session(tcp::socket socket, std::shared_ptr<ServerContext> context)
    : socket_(std::move(socket)), context_(std::move(context)), timer_(socket_.get_executor()) {}

void Http1Session::start() {
  error_code ec;
  socket_.set_option(tcp::no_delay(true), ec);
  touch();
  arm_timer();
  read_head();
}

// ---- requests ------------------------------------------------------------------------------

void Http1Session::read_head() {
  parser_.emplace();
  parser_->header_limit(context_->limits.header_limit);
  parser_->body_limit(boost::none);  // bodies are limited by whoever reads them
  scanned_ = 0;
  head_request_ = false;
  parse_head();
}

void Http1Session::read_more(void (Http1Session::*next)()) {
  socket_.async_read_some(in_.prepare(kHeadReadSize),
                          [self = shared_from_this(), next](error_code ec, std::size_t n) {
                            if (self->closed_) return;
                            if (ec) return self->close();
                            self->in_.commit(n);
                            self->touch();
                            ((*self).*next)();
                          });
}

void Http1Session::parse_head() {
  // Empty lines before a request line are allowed (some clients end a body with an extra CRLF).
  for (;;) {
    const auto data = in_.data();
    const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    if (bytes.starts_with(kCrlf)) {
      in_.consume(2);
      continue;
    }
    break;
  }
  const auto data = in_.data();
  const std::string_view bytes(static_cast<const char*>(data.data()), data.size());
  if (bytes.empty() || (bytes.size() == 1 && bytes[0] == '\r')) return read_more(&Http1Session::parse_head);

  if (requests_ == 0) {
    const std::size_t n = std::min(bytes.size(), kPreface.size());
    if (bytes.substr(0, n) == kPreface.substr(0, n)) {
      if (n == kPreface.size()) return become_h2();
      return read_more(&Http1Session::parse_head);
    }
  }

  const std::uint32_t limit = context_->limits.header_limit;
  const std::size_t end = bytes.find("\r\n\r\n", scanned_ > 3 ? scanned_ - 3 : 0);
  // A line end without its CR is read differently by different peers: refused.
  const std::string_view unscanned = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 4);
  for (std::size_t i = unscanned.find('\n', scanned_); i != std::string_view::npos; i = unscanned.find('\n', i + 1)) {
    if (i == 0 || unscanned[i - 1] != '\r') return refuse(400, "bad request");
  }
  if (end == std::string_view::npos) {
    scanned_ = bytes.size();
    if (bytes.size() >= limit) return refuse(431, "request header fields too large");
    return read_more(&Http1Session::parse_head);
  }
  const std::size_t head_size = end + 4;
  if (head_size > limit) return refuse(431, "request header fields too large");

  // A line that starts with a space or tab continues the previous field (obsolete folding): peers
  // disagree about it, so the request is refused.
  const std::string_view head = bytes.substr(0, head_size);
  for (std::size_t i = head.find('\n'); i != std::string_view::npos && i + 1 < head.size();
       i = head.find('\n', i + 1)) {
    if (head[i + 1] == ' ' || head[i + 1] == '\t') return refuse(400, "bad request");
  }

  error_code ec;
  const std::size_t used = parser_->put(asio::buffer(data.data(), head_size), ec);
  if (ec == http::error::header_limit) return refuse(431, "request header fields too large");
  if (ec || !parser_->is_header_done()) return refuse(400, "bad request");
  in_.consume(used);
  on_head();
}

void Http1Session::on_head() {
  ++requests_;
  Http1RequestParser& parser = *parser_;
  IncomingRequest& request = parser.request;
  head_request_ = request.method == "HEAD";
  keep_alive_ = parser.keep_alive();

  std::optional<std::string_view> authority;
  if (parser.host) authority = *parser.host;
  // The absolute form carries the authority itself, and it wins over Host.
  std::string absolute_authority;
  if (std::optional<AbsoluteTarget> absolute = split_absolute_form(request.target)) {
    absolute_authority = absolute->authority;  // a view into the target, which is replaced next
    request.target = std::move(absolute->origin_form);
    authority = absolute_authority;
  }
  if (auto answer = context_->router.answer_locally(request, authority, context_->access)) {
    return send_local(std::move(*answer));
  }
  forward();
}

void Http1Session::refuse(int status, std::string text) {
  keep_alive_ = false;
  head_request_ = false;
  send_local(plain_text_answer(status, std::move(text)));
}

// ---- the server's own answers ---------------------------------------------------------------

void Http1Session::send_local(LocalAnswer answer) {
  // A request body nobody reads would be taken for the next request.
  if (!parser_->is_done()) keep_alive_ = false;
  out_.clear();
  const HeadFacts facts{head_request_, parser_->version, keep_alive_};
  const Http1Framing framing = append_response_head(out_, answer.status, answer.headers, facts);
  keep_alive_ = framing.keep_alive;
  file_.reset();
  if (framing.framing != BodyFraming::none) {
    if (!answer.file) {
      out_ += answer.body;
    } else if (answer.file->size > 0) {
      file_ = std::move(answer.file);
      file_offset_ = 0;
    }
  }
  if (file_) {
    // The head is sent at once and held back (MSG_MORE) to leave in one segment with the file's
    // first bytes, which go from the page cache to the socket without passing through this process.
    const ssize_t n = ::send(socket_.native_handle(), out_.data(), out_.size(), MSG_NOSIGNAL | MSG_MORE);
    if (n == static_cast<ssize_t>(out_.size())) {
      touch();
      return send_file();
    }
    if (n > 0) out_.erase(0, static_cast<std::size_t>(n));
  }
  write_local();
}

void Http1Session::write_local() {
  writing_ = true;
  asio::async_write(socket_, asio::buffer(out_), [self = shared_from_this()](error_code ec, std::size_t) {
    self->writing_ = false;
    if (self->closed_) return;
    if (ec) return self->close();
    self->touch();
    if (self->out_.capacity() > 8 * 1024) {
      self->out_.clear();
      self->out_.shrink_to_fit();
    }
    if (self->file_) return self->send_file();
    self->response_done();
  });
}

void Http1Session::send_file() {
  std::size_t this_turn = 0;
  while (file_offset_ < file_->size) {
    if (this_turn >= kSendfileTurn) {
      asio::post(socket_.get_executor(), [self = shared_from_this()] {
        if (!self->closed_) self->send_file();
      });
      return;
    }
    auto offset = static_cast<off_t>(file_offset_);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(file_->size - file_offset_, kSendfileTurn));
    const ssize_t n = ::sendfile(socket_.native_handle(), file_->fd.get(), &offset, want);
    if (n > 0) {
      file_offset_ = static_cast<std::uint64_t>(offset);
      this_turn += static_cast<std::size_t>(n);
      touch();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      writing_ = true;
      socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
        self->writing_ = false;
        if (self->closed_) return;
        if (ec) return self->close();
        self->send_file();
      });
      return;
    }
    // The file shrank or the peer is gone: the answer cannot be completed.
    return close();
  }
  file_.reset();
  response_done();
}

void Http1Session::response_done() {
  if (!keep_alive_) return close_gracefully();
  read_head();
}

// ---- forwarded exchanges --------------------------------------------------------------------

void Http1Session::forward() {
  forwarding_.emplace();
  forwarding_->id = requests_;
  auto exchange = std::make_shared<SessionExchange<Http1Session>>(shared_from_this(), requests_,
                                                                  std::move(parser_->request));
  if (parser_->is_done()) watch_disconnect();
  context_->router.forwarder()(std::move(exchange));
}

void Http1Session::exchange_read_body(std::uint64_t id, std::size_t limit,
                                      std::function<void(Result<std::string>)> done) {
  if (closed_ || !forwarding_ || forwarding_->id != id || forwarding_->body_wanted) return;
  Forwarding& f = *forwarding_;
  f.body_wanted = true;
  if (parser_->is_done()) return done(std::string());
  f.body_done = std::move(done);
  parser_->collect_body(&f.body, limit);
  if (parser_->expect_continue && parser_->version >= 11 && !f.head_built) {
    f.continue_pending = true;
    schedule_flush();
  }
  pump_body();
}

void Http1Session::pump_body() {
  Forwarding& f = *forwarding_;
  while (in_.size() > 0 && !parser_->is_done()) {
    error_code ec;
    const std::size_t used = parser_->put(in_.data(), ec);
    in_.consume(used);
    if (ec == http::error::need_more) break;
    if (ec) return body_failed(ec == http::error::body_limit ? "length limit exceeded" : ec.message());
    if (used == 0) break;
  }
  if (parser_->is_done()) {
    parser_->collect_body(nullptr, 0);
    auto done = std::move(f.body_done);
    std::string body = std::move(f.body);
    if (in_.capacity() > 2 * kHeadReadSize) in_.shrink_to_fit();
    watch_disconnect();
    return done(std::move(body));
  }
  socket_.async_read_some(in_.prepare(kBodyReadSize),
                          [self = shared_from_this(), id = f.id](error_code ec, std::size_t n) {
                            if (self->closed_ || !self->forwarding_ || self->forwarding_->id != id) return;
                            if (ec) {
                              self->body_failed(ec == asio::error::eof ? "the request body ended early"
                                                                      : ec.message());
                              return self->client_gone();
                            }
                            self->in_.commit(n);
                            self->touch();
                            self->pump_body();
                          });
}

void Http1Session::body_failed(std::string message) {
  keep_alive_ = false;
  parser_->collect_body(nullptr, 0);
  auto done = std::move(forwarding_->body_done);
  forwarding_->body.clear();
  if (done) done(make_error(std::move(message)));
}

void Http1Session::watch_disconnect() {
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), id = forwarding_->id](error_code ec) {
    if (self->closed_ || !self->forwarding_ || self->forwarding_->id != id || self->forwarding_->completed) {
      return;
    }
    if (ec) return self->client_gone();
    char byte;
    const ssize_t n = ::recv(self->socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return;  // the next request is arriving; it waits in the socket
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return self->watch_disconnect();
    self->client_gone();
  });
}

void Http1Session::client_gone() { close(); }

void Http1Session::exchange_send_head(std::uint64_t id, int status, HeaderList headers) {
  if (closed_ || !forwarding_ || forwarding_->id != id || forwarding_->head_built) return;
  Forwarding& f = *forwarding_;
  f.head_built = true;
  if (!parser_->is_done()) keep_alive_ = false;
  const HeadFacts facts{head_request_, parser_->version, keep_alive_};
  f.framing = append_response_head(f.head, status, headers, facts);
  keep_alive_ = f.framing.keep_alive;
  schedule_flush();
}

void Http1Session::exchange_send_body(std::uint64_t id, std::string chunk, std::function<void()> ready) {
  if (closed_ || !forwarding_ || forwarding_->id != id) return;
  Forwarding& f = *forwarding_;
  if (!f.head_built || f.finished) return;
  if (f.framing.framing == BodyFraming::length && chunk.size() > f.framing.length - f.sent) {
    chunk.resize(static_cast<std::size_t>(f.framing.length - f.sent));
    f.overflow = true;
  }
  if (f.framing.framing == BodyFraming::none || chunk.empty()) {
    // Nothing goes out (HEAD, 204, 304, or an empty piece): the forwarder may go on at once.
    if (ready) asio::post(socket_.get_executor(), std::move(ready));
    return;
  }
  f.sent += chunk.size();
  context_->buffered.add(static_cast<std::int64_t>(chunk.size()));
  f.queue.push_back(Chunk{std::move(chunk), std::move(ready)});
  schedule_flush();
}

void Http1Session::exchange_finish(std::uint64_t id) {
  if (closed_ || !forwarding_ || forwarding_->id != id || forwarding_->finished) return;
  forwarding_->finished = true;
  if (!forwarding_->head_built) return close();
  schedule_flush();
}

void Http1Session::exchange_abort(std::uint64_t id) {
  if (closed_ || !forwarding_ || forwarding_->id != id || forwarding_->completed) return;
  forwarding_->cancel_fired = true;  // the forwarder ended it; nothing to tell it
  close();
}

void Http1Session::exchange_on_cancel(std::uint64_t id, std::function<void()> cancelled) {
  if (!forwarding_ || forwarding_->id != id || forwarding_->completed) return;
  if (forwarding_->cancel_fired || closed_) return cancelled();
  forwarding_->cancelled = std::move(cancelled);
}

void Http1Session::exchange_released(std::uint64_t id) {
  // The forwarder let go of an exchange it never finished: the answer can only be cut off.
  if (closed_ || !forwarding_ || forwarding_->id != id || forwarding_->completed) return;
  if (forwarding_->finished) return;
  forwarding_->cancel_fired = true;
  close();
}

void Http1Session::schedule_flush() {
  if (flush_posted_ || writing_) return;
  flush_posted_ = true;
  // Posted, so a head, body pieces and the end that the forwarder hands over together go out in
  // one write.
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->flush_posted_ = false;
    self->flush();
  });
}

void Http1Session::flush() {
  if (closed_ || writing_ || !forwarding_ || forwarding_->completed) return;
  Forwarding& f = *forwarding_;
  gather_.clear();
  framing_bytes_.clear();
  framing_bytes_.reserve(f.queue.size() * 20 + 8);  // no reallocation below: buffers point into it
  if (f.continue_pending && !f.head_built) gather_.push_back(asio::buffer(CONTINUE_HEAD));
  f.continue_pending = false;
  if (f.head_built && !f.head_written) {
    gather_.push_back(asio::buffer(f.head));
    f.head_written = true;
  }
  std::size_t chunks = 0;
  std::int64_t body_bytes = 0;
  if (f.head_written) {
    const bool chunked = f.framing.framing == BodyFraming::chunked;
    for (const Chunk& chunk : f.queue) {
      if (chunked) {
        char hex[20];
        const int n = std::snprintf(hex, sizeof hex, "%zx\r\n", chunk.data.size());
        const std::size_t at = framing_bytes_.size();
        framing_bytes_.append(hex, static_cast<std::size_t>(n));
        gather_.push_back(asio::buffer(framing_bytes_.data() + at, static_cast<std::size_t>(n)));
      }
      gather_.push_back(asio::buffer(chunk.data));
      if (chunked) gather_.push_back(asio::buffer(kCrlf));
      ++chunks;
      body_bytes += static_cast<std::int64_t>(chunk.data.size());
    }
  }
  const bool ending = f.finished && f.head_written;
  if (ending && f.framing.framing == BodyFraming::chunked) gather_.push_back(asio::buffer(kLastChunk));
  if (gather_.empty()) {
    if (ending) exchange_complete();
    return;
  }
  writing_ = true;
  asio::async_write(socket_, gather_,
                    [self = shared_from_this(), chunks, body_bytes, ending](error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (self->closed_) return;  // close() dropped the queue and its bytes
                      self->context_->buffered.remove(body_bytes);
                      Forwarding& f = *self->forwarding_;
                      std::vector<std::function<void()>> taken;
                      taken.reserve(chunks);
                      for (std::size_t i = 0; i < chunks; ++i) {
                        taken.push_back(std::move(f.queue.front().ready));
                        f.queue.pop_front();
                      }
                      if (ec) return self->client_gone();
                      self->touch();
                      for (auto& ready : taken) {
                        if (ready) ready();
                      }
                      if (ending) return self->exchange_complete();
                      self->flush();
                    });
}

void Http1Session::exchange_complete() {
  Forwarding& f = *forwarding_;
  f.completed = true;
  f.cancelled = nullptr;
  const bool whole = !f.overflow && !(f.framing.framing == BodyFraming::length && f.sent < f.framing.length);
  if (!whole) return close();  // a short or cut body: only closing tells the client
  if (!keep_alive_ || !parser_->is_done() || f.framing.framing == BodyFraming::until_close) {
    return close_gracefully();
  }
  forwarding_.reset();
  read_head();
}

// ---- connection ------------------------------------------------------------------------------

void Http1Session::become_h2() {
  closed_ = true;
  timer_.cancel();
  const auto data = in_.data();
  std::string received(static_cast<const char*>(data.data()), data.size());
  std::make_shared<H2Session>(std::move(socket_), context_)->start(std::move(received));
}

void Http1Session::close_gracefully() {
  if (closed_ || lingering_) return;
  // Half-close and read what the client still sends, so the kernel does not answer it with a
  // reset that could destroy the answer before the client has read it.
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  if (ec) return close();
  lingering_ = true;
  last_activity_ = std::chrono::steady_clock::now() - context_->limits.idle_timeout + kLingerTime;
  arm_timer();
  linger();
}

void Http1Session::linger() {
  in_.clear();
  socket_.async_read_some(in_.prepare(kHeadReadSize), [self = shared_from_this()](error_code ec, std::size_t) {
    if (self->closed_) return;
    if (ec) return self->close();
    self->linger();
  });
}

void Http1Session::close() {
  if (closed_) return;
  closed_ = true;
  if (forwarding_) {
    Forwarding& f = *forwarding_;
    auto cancelled = std::move(f.cancelled);
    const bool tell = !f.completed && !f.cancel_fired;
    f.cancel_fired = true;
    f.body_done = nullptr;
    for (const Chunk& chunk : f.queue) context_->buffered.remove(static_cast<std::int64_t>(chunk.data.size()));
    f.queue.clear();
    if (tell && cancelled) cancelled();
  }
  file_.reset();
  timer_.cancel();
  error_code ec;
  socket_.close(ec);
}

void Http1Session::arm_timer() {
  timer_.expires_at(last_activity_ + context_->limits.idle_timeout);
  timer_.async_wait([self = shared_from_this()](error_code ec) {
    if (ec || self->closed_) return;
    self->on_timer();
  });
}

void Http1Session::on_timer() {
  if (lingering_) return close();
  // While the forwarder works on an answer the pace is the upstream server's, not the client's.
  if (forwarding_ && !forwarding_->completed && !writing_ && !forwarding_->body_done) touch();
  if (std::chrono::steady_clock::now() - last_activity_ >= context_->limits.idle_timeout) return close();
  arm_timer();
}

}  // namespace nesk::proxy
