// Reading requests on an HTTP/1.1 connection: the head (or the HTTP/2 preface), the routing, and
// a forwarded request's body as the forwarder asks for it.
#include "proxy/http1_session.h"

#include <boost/beast/http/error.hpp>

#include <utility>

#include "proxy/contained.h"
#include "proxy/header_util.h"
#include "proxy/route.h"
#include "proxy/session_exchange.h"

namespace nesk::proxy {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::size_t kBodyReadSize = 64 * 1024;

}  // namespace

void Http1Session::read_head() {
  parser_.emplace();
  parser_->header_limit(context_->limits.header_limit);
  parser_->body_limit(boost::none);  // bodies are limited by whoever reads them
  scanned_ = 0;
  head_request_ = false;
  parse_head();
}

void Http1Session::read_more(void (Http1Session::*next)()) {
  // A read is already under way: its bytes go to the same buffer, so a second one must not.
  if (reading_ahead_) {
    after_ahead_ = next;
    return;
  }
  socket_.async_read_some(in_.prepare(kHeadReadSize),
                          contained(this, [self = shared_from_this(), next](error_code ec, std::size_t n) {
                            if (self->closed_) return;
                            if (ec) return self->close();
                            self->in_.commit(n);
                            self->touch();
                            ((*self).*next)();
                          }));
}

void Http1Session::read_rest_of_head() {
  // Most heads come whole in one read and never get here. One that comes in parts gets a deadline
  // of its own, which bytes that keep dripping in do not push back.
  if (!head_deadline_) {
    head_deadline_ = std::chrono::steady_clock::now() + context_->limits.header_timeout;
    if (timer_.expiry() > *head_deadline_) arm_timer();
  }
  read_more(&Http1Session::parse_head);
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
  if (bytes.empty()) return read_more(&Http1Session::parse_head);
  if (bytes.size() == 1 && bytes[0] == '\r') return read_rest_of_head();

  if (requests_ == 0) {
    const std::size_t n = std::min(bytes.size(), kPreface.size());
    if (bytes.substr(0, n) == kPreface.substr(0, n)) {
      if (n == kPreface.size()) return become_h2();
      return read_rest_of_head();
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
    return read_rest_of_head();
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
  if (ec == http::error::bad_method) return refuse(400, std::string(INVALID_METHOD_TEXT));
  if (ec || !parser_->is_header_done()) return refuse(400, "bad request");
  in_.consume(used);
  on_head();
}

void Http1Session::on_head() {
  head_deadline_.reset();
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
  head_deadline_.reset();
  keep_alive_ = false;
  head_request_ = false;
  send_local(plain_text_answer(status, std::move(text)));
}

void Http1Session::forward() {
  forwarding_.emplace();
  forwarding_->id = requests_;
  auto exchange = std::make_shared<SessionExchange<Http1Session>>(shared_from_this(), requests_,
                                                                  std::move(parser_->request));
  if (parser_->is_done()) watch_disconnect();
  try {
    context_->router.forwarder()(std::move(exchange));
  } catch (...) {
    // No memory to start forwarding: this request fails, the server goes on.
    close();
  }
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
                          contained(this, [self = shared_from_this(), id = f.id](error_code ec, std::size_t n) {
                            if (self->closed_ || !self->forwarding_ || self->forwarding_->id != id) return;
                            if (ec) {
                              self->body_failed(ec == asio::error::eof ? "the request body ended early"
                                                                      : ec.message());
                              return self->client_gone();
                            }
                            self->in_.commit(n);
                            self->touch();
                            self->pump_body();
                          }));
}

void Http1Session::body_failed(std::string message) {
  keep_alive_ = false;
  parser_->collect_body(nullptr, 0);
  auto done = std::move(forwarding_->body_done);
  forwarding_->body.clear();
  if (done) done(make_error(std::move(message)));
}

void Http1Session::watch_disconnect() {
  // While the answer is on its way the next request's first bytes are read already: a client that
  // goes away is seen at once, and the request that follows needs no read of its own.
  if (reading_ahead_) return;
  reading_ahead_ = true;
  socket_.async_read_some(
      in_.prepare(kHeadReadSize), contained(this, [self = shared_from_this()](error_code ec, std::size_t n) {
        self->reading_ahead_ = false;
        if (self->closed_) return;
        if (ec) return self->client_gone();
        self->in_.commit(n);
        if (!self->lingering_) self->touch();  // a lingering connection keeps its short deadline
        // What was waiting for these bytes goes on; during the answer, the next request waits in `in_`.
        if (auto next = std::exchange(self->after_ahead_, nullptr)) ((*self).*next)();
      }));
}

void Http1Session::client_gone() { close(); }

}  // namespace nesk::proxy
