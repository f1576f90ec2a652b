#include "proxy/forward/transfer.h"

#include <algorithm>
#include <utility>

#include "platform/core/ascii.h"
#include "platform/core/trim.h"

namespace nesk::proxy::forward {
namespace {

// A redirect answer's body is read and dropped so its connection can be reused, up to this size;
// past it the connection is closed instead.
constexpr std::size_t kDrainLimit = 64 * 1024;

std::string_view location_of(const HeaderList& fields) {
  for (const auto& [name, value] : fields) {
    if (platform::iequals(name, "location")) return value;
  }
  return {};
}

// "0.5 s", "60 s": a limit as the failure texts name it.
std::string seconds_text(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  auto text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    const auto fraction = std::to_string(ms % 1000 + 1000).substr(1);
    text += '.' + fraction.substr(0, fraction.find_last_not_of('0') + 1);
  }
  return text + " s";
}

// Failure texts go to the page on one line.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return std::string(platform::trim_blanks(text));
}

}  // namespace

Transfer::Transfer(const ClientOptions& options, UpstreamRequest request, std::shared_ptr<TransferSink> sink,
                   Clock::time_point started, int redirects)
    : options_(options),
      sink_(std::move(sink)),
      body_(std::move(request.body)),
      started_(started),
      hop_(std::move(request.hop)),
      redirects_(redirects) {}

void Transfer::cancel_soon() {
  post([self = shared_from_this()] { self->guarded([&] { self->cancel(); }); });
}

void Transfer::cancel() {
  if (delegate_) delegate_->cancel_soon();
  end();
}

void Transfer::expire() {
  fail(phase_ == Phase::Streaming ? "no data for " + seconds_text(options_.idle_timeout)
                                  : "no answer within " + seconds_text(options_.head_timeout));
}

Clock::time_point Transfer::deadline() const {
  if (phase_ == Phase::Streaming) return last_data_ + options_.idle_timeout;
  return started_ + options_.head_timeout;
}

std::string_view Transfer::request_body() const {
  if (!hop_.with_body || !body_ || hop_.method == "HEAD") return {};
  return *body_;
}

Take Transfer::on_answer_head(AnswerHead head) {
  if (phase_ != Phase::Head) return Take::stop;
  if (head.status >= 100 && head.status < 200) return Take::taken;  // interim: the final answer follows

  auto next = next_hop(hop_, head.status, location_of(head.fields));
  if (auto* error = std::get_if<Error>(&next)) {
    fail(error->message);
    return Take::stop;
  }
  if (auto* hop = std::get_if<Hop>(&next)) {
    if (redirects_ == options_.max_redirects) {
      fail("too many redirects (more than " + std::to_string(redirects_) + ")");
      return Take::stop;
    }
    ++redirects_;
    next_ = std::move(*hop);
    drained_ = 0;
    phase_ = Phase::Draining;
    // A body too large to read through, or one that ends only with the connection, is not read.
    const bool worth_reading = !head.until_close && (!head.length || *head.length <= kDrainLimit);
    return worth_reading ? Take::taken : Take::stop;
  }

  phase_ = Phase::Streaming;
  last_data_ = Clock::now();
  deadline_moved();
  if (!sink_->on_head(head.status, std::move(head.fields))) {
    end();
    return Take::stop;
  }
  return Take::taken;
}

Take Transfer::on_answer_body(std::string_view piece) {
  if (phase_ == Phase::Draining) {
    drained_ += piece.size();
    return drained_ > kDrainLimit ? Take::stop : Take::taken;
  }
  if (phase_ != Phase::Streaming) return Take::stop;
  if (!in_flight_) {
    send_chunk(std::string(piece));
  } else if (held_.empty() || held_.size() + piece.size() <= options_.held_body_limit) {
    // The held bytes become one chunk: one allocation, filled in place.
    if (held_.empty()) held_.reserve(std::max(piece.size(), options_.held_body_limit));
    held_.append(piece);
  } else {
    // The page is slow: the road keeps this piece and stops reading until resume().
    paused_ = true;
    return Take::held;
  }
  last_data_ = Clock::now();
  return phase_ == Phase::Streaming ? Take::taken : Take::stop;
}

void Transfer::answer_ended() {
  if (phase_ == Phase::Draining) return follow();
  if (phase_ != Phase::Streaming) return;
  if (held_.empty()) return complete();
  upstream_done_ = true;  // the rest goes out as the page takes it
}

void Transfer::road_failed(std::string message) {
  // The rest of a redirect answer is not needed: the next hop goes on.
  if (phase_ == Phase::Draining) return follow();
  fail(std::move(message));
}

void Transfer::follow() {
  hop_ = std::move(*next_);
  next_.reset();
  phase_ = Phase::Head;
  if (carries(hop_)) return send_hop();
  // Another road carries the rest of the chain, under the same deadline and redirect count.
  auto sink = std::exchange(sink_, nullptr);
  delegate_ = hand_over(UpstreamRequest{std::move(hop_), body_}, sink, started_, redirects_);
  if (!delegate_) {
    sink_ = std::move(sink);
    return fail("the upstream client has stopped");
  }
  end();
}

void Transfer::send_chunk(std::string chunk) {
  in_flight_ = true;
  auto ready = [self = shared_from_this()]() noexcept {
    // Most answers have ended by the time the page takes their last chunk: nothing to do then.
    if (self->ended_.load(std::memory_order_acquire)) return;
    try {
      self->post([self] { self->guarded([&] { self->on_page_ready(); }); });
    } catch (...) {
      // No memory to pass the word on: the transfer waits for its idle deadline, which ends it.
    }
  };
  try {
    sink_->on_body(std::move(chunk), std::move(ready));
  } catch (const std::exception& error) {
    // No memory to pass the piece on: this answer is cut off, the others go on.
    fail(error.what());
  }
}

void Transfer::on_page_ready() {
  if (phase_ != Phase::Streaming) return;
  in_flight_ = false;
  if (!held_.empty()) send_chunk(std::exchange(held_, std::string()));
  if (phase_ != Phase::Streaming) return;
  if (upstream_done_) return complete();
  if (paused_) {
    paused_ = false;
    resume();
  }
}

void Transfer::complete() {
  auto sink = sink_;
  end();
  if (sink) sink->on_complete();
}

void Transfer::fail(std::string message) {
  auto sink = sink_;
  end();
  if (sink) sink->on_failure(one_line(std::move(message)));
}

void Transfer::end() {
  if (phase_ == Phase::Ended) return;
  phase_ = Phase::Ended;
  ended_.store(true, std::memory_order_release);
  held_.clear();
  sink_.reset();
  stop_road();
}

}  // namespace nesk::proxy::forward
