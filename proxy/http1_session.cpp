// The connection's life: its start, the hand-over to HTTP/2, closing (gracefully or at once) and
// the idle timer. Reading requests, writing answers and sending files live beside it.
#include "proxy/http1_session.h"

#include "platform/core/callback_guard.h"
#include "proxy/contained.h"
#include "proxy/h2_session.h"

namespace nesk::proxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::chrono::seconds kLingerTime{2};

}  // namespace

Http1Session::Http1Session(tcp::socket socket, std::shared_ptr<ServerContext> context)
    : socket_(std::move(socket)), context_(std::move(context)), timer_(socket_.get_executor()) {}

void Http1Session::start() {
  try {
    error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    touch();
    arm_timer();
    read_head();
  } catch (...) {
    fail();
  }
}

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
  if (reading_ahead_) {
    after_ahead_ = &Http1Session::linger;
    return;
  }
  in_.clear();
  socket_.async_read_some(in_.prepare(kHeadReadSize),
                          contained(this, [self = shared_from_this()](error_code ec, std::size_t) {
                            if (self->closed_) return;
                            if (ec) return self->close();
                            self->linger();
                          }));
}

void Http1Session::close() noexcept {
  if (closed_) return;
  closed_ = true;
  std::function<void()> cancelled;
  if (forwarding_) {
    Forwarding& f = *forwarding_;
    if (!f.completed && !f.cancel_fired) cancelled = std::move(f.cancelled);
    f.cancelled = nullptr;
    f.cancel_fired = true;
    f.body_done = nullptr;
    for (const Chunk& chunk : queue_) context_->buffered.remove(static_cast<std::int64_t>(chunk.data.size()));
    queue_.clear();
  }
  file_.reset();
  timer_.cancel();
  error_code ec;
  socket_.close(ec);
  platform::guarded([&] {
    if (context_->connection_closed) context_->connection_closed();
  });
  // A forwarder that fails while it is told is done with this exchange either way.
  if (cancelled) platform::guarded(cancelled);
}

void Http1Session::fail() noexcept { close(); }

void Http1Session::arm_timer() {
  auto due = last_activity_ + context_->limits.idle_timeout;
  if (head_deadline_ && *head_deadline_ < due) due = *head_deadline_;
  timer_.expires_at(due);
  timer_.async_wait(contained(this, [self = shared_from_this()](error_code ec) {
    if (ec || self->closed_) return;
    self->on_timer();
  }));
}

void Http1Session::on_timer() {
  if (lingering_) return close();
  if (head_deadline_ && std::chrono::steady_clock::now() >= *head_deadline_) return close();
  // While the forwarder works on an answer the pace is the upstream server's, not the client's.
  if (forwarding_ && !forwarding_->completed && !writing_ && !forwarding_->body_done) touch();
  if (std::chrono::steady_clock::now() - last_activity_ >= context_->limits.idle_timeout) return close();
  arm_timer();
}

}  // namespace nesk::proxy
