#include "proxy/forward/transfer.h"

#include <algorithm>
#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include "platform/core/ascii.h"
#include "platform/core/percent_decode.h"
#include "proxy/header_util.h"
#include "proxy/forward/transfer_text.h"

namespace nesk::proxy::forward {
namespace {

// A redirect answer's body is read and dropped so its connection can be reused, up to this size;
// past it the connection is closed instead.
constexpr std::size_t kDrainLimit = 64 * 1024;

}  // namespace

Transfer::Transfer(UpstreamRequest request, std::shared_ptr<TransferSink> sink, Clock::time_point started,
                   std::shared_ptr<Mailbox> mailbox, int redirects)
    : mailbox_(std::move(mailbox)),
      sink_(std::move(sink)),
      body_(std::move(request.body)),
      started_(started),
      hop_(std::move(request.hop)),
      redirects_(redirects) {}

void Transfer::cancel_soon() {
  mailbox_->post([self = shared_from_this()] { self->cancel(); });
}

Transfer::~Transfer() { curl_slist_free_all(field_lines_); }

void Transfer::begin(TransferHost& host) {
  host_ = &host;
  if (phase_ != Phase::Head) return host.forget(*this);  // cancelled before it began
  host.tick_by(deadline());
  easy_ = host.acquire_easy();
  if (!easy_) return fail("out of memory");
  start_hop();
}

void Transfer::start_hop() {
  configure_easy();
  head_ = ResponseHead();
  phase_ = Phase::Head;
  if (CURLMcode code = curl_multi_add_handle(host_->multi(), easy_); code != CURLM_OK) {
    fail(curl_multi_strerror(code));
  }
}

void Transfer::configure_easy() {
  curl_easy_reset(easy_);
  error_buffer_[0] = '\0';
  url_text_ = hop_.url.request_url();
  curl_easy_setopt(easy_, CURLOPT_URL, url_text_.c_str());
  // The URL is already normalised; curl must not squash its path again.
  curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, error_buffer_);
  curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::header_callback);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::write_callback);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  host_->adopt_sockets(easy_);
  if (hop_.url.has_credentials()) {
    // Sent as Basic authorization unless the page sent its own Authorization; never in the URL.
    curl_easy_setopt(easy_, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(easy_, CURLOPT_USERNAME, platform::percent_decode(hop_.url.username).c_str());
    curl_easy_setopt(easy_, CURLOPT_PASSWORD, platform::percent_decode(hop_.url.password).c_str());
  }

  const bool head = hop_.method == "HEAD";
  const std::size_t body_size = hop_.with_body && body_ && !head ? body_->size() : 0;
  if (head) {
    // A custom "HEAD" would wait for a body that never comes.
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (body_size > 0) {
    // Sent from the buffered body in place, never copied.
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_size));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_->data());
    if (hop_.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, hop_.method.c_str());
  } else if (hop_.method != "GET") {
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, hop_.method.c_str());
  }

  // Fields are written anew from checked names and values. curl adds Expect and a form
  // Content-Type to bodies unless a field of that name is given; an empty "Name:" line removes
  // them, and "Name;" sends a field with an empty value.
  curl_slist_free_all(field_lines_);
  field_lines_ = nullptr;
  const auto body_length = std::to_string(body_size);
  bool expect = false;
  bool content_type = false;
  std::string line;
  for (const auto& [name, value] : hop_.fields) {
    if (platform::iequals(name, "content-length")) {
      // A length that is not the body's would break the message framing upstream.
      if (value != body_length) continue;
    }
    expect = expect || platform::iequals(name, "expect");
    content_type = content_type || platform::iequals(name, "content-type");
    line.assign(name);
    if (value.empty()) {
      line += ';';
    } else {
      line += ": ";
      line += value;
    }
    field_lines_ = curl_slist_append(field_lines_, line.c_str());
  }
  if (!expect) field_lines_ = curl_slist_append(field_lines_, "Expect:");
  if (!content_type) field_lines_ = curl_slist_append(field_lines_, "Content-Type:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, field_lines_);
}

// Nothing may unwind through curl's C frames: a failure in here (no memory to pass a piece on) ends
// this transfer, not the client thread. curl then reports a write error, and done() tells the sink
// the recorded reason.
size_t Transfer::header_callback(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  try {
    return transfer.on_header_line(std::string_view(data, size * count));
  } catch (...) {
    transfer.callback_failed(std::current_exception());
    return 0;
  }
}

size_t Transfer::write_callback(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  try {
    return transfer.on_body_data(data, size * count);
  } catch (...) {
    transfer.callback_failed(std::current_exception());
    return 0;
  }
}

void Transfer::callback_failed(std::exception_ptr error) noexcept {
  failure_ = "out of memory";  // short enough to need no allocation
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
  } catch (const std::exception& e) {
    try {
      failure_ = e.what();
    } catch (...) {
    }
  } catch (...) {
  }
}

size_t Transfer::on_header_line(std::string_view line) {
  // Lines after the head are trailer fields, or the rest of a redirect answer: both dropped.
  if (phase_ != Phase::Head) return line.size();
  if (!head_.add_line(line)) return line.size();
  const int status = head_.status();
  if (status >= 100 && status < 200) return line.size();  // an interim answer; the final one follows

  auto next = next_hop(hop_, status, head_.field("location"));
  if (auto* error = std::get_if<Error>(&next)) {
    failure_ = error->message;
    return 0;
  }
  if (auto* hop = std::get_if<Hop>(&next)) {
    if (redirects_ == host_->options().max_redirects) {
      failure_ = "too many redirects (more than " + std::to_string(redirects_) + ")";
      return 0;
    }
    ++redirects_;
    next_ = std::move(*hop);
    drained_ = 0;
    phase_ = Phase::Draining;
    return line.size();
  }

  phase_ = Phase::Streaming;
  last_data_ = Clock::now();
  host_->tick_by(deadline());
  if (!sink_->on_head(status, head_.take_fields())) {
    phase_ = Phase::Dropped;
    return 0;
  }
  return line.size();
}

size_t Transfer::on_body_data(const char* data, size_t size) {
  if (phase_ == Phase::Draining) {
    drained_ += size;
    return drained_ > kDrainLimit ? 0 : size;
  }
  if (phase_ != Phase::Streaming) return 0;
  if (!in_flight_) {
    send_chunk(std::string(data, size));
  } else if (held_.empty() || held_.size() + size <= host_->options().held_body_limit) {
    // The held bytes become one chunk: one allocation, filled in place.
    if (held_.empty()) held_.reserve(std::max(size, host_->options().held_body_limit));
    held_.append(data, size);
  } else {
    // The page is slow: curl keeps this data and stops reading until on_page_ready resumes it.
    paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  last_data_ = Clock::now();
  return size;
}

void Transfer::send_chunk(std::string chunk) {
  in_flight_ = true;
  auto ready = [mailbox = mailbox_, self = shared_from_this()] {
    // Most answers have ended by the time the page takes their last chunk: no need to wake the loop.
    if (!self->ended_.load(std::memory_order_acquire)) {
      mailbox->post([self] { self->guarded([&] { self->on_page_ready(); }); });
    }
  };
  sink_->on_body(std::move(chunk), std::move(ready));
}

void Transfer::on_page_ready() {
  if (phase_ != Phase::Streaming) return;
  in_flight_ = false;
  if (!held_.empty()) send_chunk(std::exchange(held_, std::string()));
  if (upstream_done_) return complete();
  if (paused_) {
    paused_ = false;
    curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over the kept data at once
  }
}

void Transfer::done(CURLcode result) {
  switch (phase_) {
    case Phase::Draining:
      // The redirect answer is over; the same handle goes on with the next hop.
      curl_multi_remove_handle(host_->multi(), easy_);
      hop_ = std::move(*next_);
      next_.reset();
      start_hop();
      return;
    case Phase::Head:
      return fail(error_text(result));
    case Phase::Streaming:
      if (result != CURLE_OK) return fail(error_text(result));
      host_->release_easy(easy_);
      easy_ = nullptr;
      if (held_.empty()) return complete();
      upstream_done_ = true;  // the rest goes out as the page takes it
      return;
    case Phase::Dropped:
    case Phase::Ended:
      return end();
  }
}

void Transfer::complete() {
  sink_->on_complete();
  end();
}

void Transfer::fail(std::string message) {
  auto sink = sink_;
  end();
  if (sink) sink->on_failure(std::move(message));
}

void Transfer::cancel() { end(); }

void Transfer::expire() {
  const auto& options = host_->options();
  fail(phase_ == Phase::Streaming
           ? "no data for " + seconds_text(options.idle_timeout)
           : "no answer within " + seconds_text(options.head_timeout));
}

Clock::time_point Transfer::deadline() const {
  if (phase_ == Phase::Streaming) return last_data_ + host_->options().idle_timeout;
  return started_ + host_->options().head_timeout;
}

void Transfer::end() {
  if (phase_ == Phase::Ended) return;
  phase_ = Phase::Ended;
  ended_.store(true, std::memory_order_release);
  if (easy_) {
    // Taking an unfinished transfer out of the multi handle closes its connection.
    host_->release_easy(easy_);
    easy_ = nullptr;
  }
  held_.clear();
  sink_.reset();
  if (host_) host_->forget(*this);
}

std::string Transfer::error_text(CURLcode result) const {
  std::string text = !failure_.empty()         ? failure_
                     : error_buffer_[0] != '\0' ? std::string(error_buffer_)
                                                : std::string(curl_easy_strerror(result));
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace nesk::proxy::forward
