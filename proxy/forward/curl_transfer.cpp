#include "proxy/forward/curl_transfer.h"

#include <new>
#include <string_view>
#include <utility>

#include "platform/core/ascii.h"
#include "platform/core/percent_decode.h"

namespace nesk::proxy::forward {
namespace {

// Marks the time curl is calling into the transfer, or the transfer into curl with callbacks.
class InCurl {
 public:
  explicit InCurl(int& depth) : depth_(depth) { ++depth_; }
  ~InCurl() { --depth_; }
  InCurl(const InCurl&) = delete;
  InCurl& operator=(const InCurl&) = delete;

 private:
  int& depth_;
};

}  // namespace

CurlTransfer::CurlTransfer(const ClientOptions& options, UpstreamRequest request, std::shared_ptr<TransferSink> sink,
                           Clock::time_point started, std::shared_ptr<Mailbox> mailbox, int redirects)
    : Transfer(options, std::move(request), std::move(sink), started, redirects), mailbox_(std::move(mailbox)) {}

CurlTransfer::~CurlTransfer() { curl_slist_free_all(field_lines_); }

void CurlTransfer::post(std::function<void()> step) { mailbox_->post(std::move(step)); }

void CurlTransfer::begin(TransferHost& host) {
  host_ = &host;
  if (ended()) return host.forget(*this);  // cancelled before it began
  host.tick_by(deadline());
  easy_ = host.acquire_easy();
  if (!easy_) return fail("out of memory");
  send_hop();
}

void CurlTransfer::deadline_moved() { host_->tick_by(deadline()); }

void CurlTransfer::send_hop() {
  failure_.clear();
  head_text_.clear();
  head_read_ = false;
  reader_.emplace(static_cast<AnswerEvents&>(*this), hop().method == "HEAD" ? AnswerBody::none : AnswerBody::elsewhere);
  if (const CURLcode code = configure_easy(); code != CURLE_OK) {
    return fail(std::string("cannot set up the request: ") + curl_easy_strerror(code));
  }
  if (const CURLMcode code = curl_multi_add_handle(host_->multi(), easy_); code != CURLM_OK) {
    fail(curl_multi_strerror(code));
  }
}

// Every option is checked: one curl did not take (a build without CURLOPT_PROTOCOLS_STR, no memory
// for a copy) fails the transfer rather than send something else than was meant.
CURLcode CurlTransfer::configure_easy() {
  curl_easy_reset(easy_);
  error_buffer_[0] = '\0';
  CURLcode code = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(easy_, option, value);
  };
  url_text_ = hop().url.request_url();
  set(CURLOPT_URL, url_text_.c_str());
  // The URL is already normalised; curl must not squash its path again.
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  set(CURLOPT_ERRORBUFFER, error_buffer_);
  set(CURLOPT_PRIVATE, static_cast<void*>(this));
  set(CURLOPT_HEADERFUNCTION, &CurlTransfer::header_callback);
  set(CURLOPT_HEADERDATA, static_cast<void*>(this));
  set(CURLOPT_WRITEFUNCTION, &CurlTransfer::write_callback);
  set(CURLOPT_WRITEDATA, static_cast<void*>(this));
  // curl sends a request again on a fresh connection when a reused one fails before any answer,
  // whatever its method: a request that must not act twice never takes a reused connection.
  if (!idempotent(hop().method)) set(CURLOPT_FRESH_CONNECT, 1L);
  if (code == CURLE_OK) code = host_->adopt_sockets(easy_);
  if (hop().url.has_credentials()) {
    // Sent as Basic authorization unless the page sent its own Authorization; never in the URL.
    set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    set(CURLOPT_USERNAME, platform::percent_decode(hop().url.username).c_str());
    set(CURLOPT_PASSWORD, platform::percent_decode(hop().url.password).c_str());
  }

  const std::string_view body = request_body();
  if (hop().method == "HEAD") {
    // A custom "HEAD" would wait for a body that never comes.
    set(CURLOPT_NOBODY, 1L);
  } else if (!body.empty()) {
    // Sent from the buffered body in place, never copied.
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.data());
    if (hop().method != "POST") set(CURLOPT_CUSTOMREQUEST, hop().method.c_str());
  } else if (hop().method != "GET") {
    set(CURLOPT_CUSTOMREQUEST, hop().method.c_str());
  }

  // Fields are written anew from checked names and values. curl adds Expect and a form
  // Content-Type to bodies unless a field of that name is given; an empty "Name:" line removes
  // them, and "Name;" sends a field with an empty value.
  curl_slist_free_all(field_lines_);
  field_lines_ = nullptr;
  const auto body_length = std::to_string(body.size());
  bool expect = false;
  bool content_type = false;
  std::string line;
  const auto append = [&](const char* text) {
    curl_slist* longer = curl_slist_append(field_lines_, text);
    if (!longer && code == CURLE_OK) code = CURLE_OUT_OF_MEMORY;
    if (longer) field_lines_ = longer;
  };
  for (const auto& [name, value] : hop().fields) {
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
    append(line.c_str());
  }
  if (!expect) append("Expect:");
  if (!content_type) append("Content-Type:");
  set(CURLOPT_HTTPHEADER, field_lines_);
  return code;
}

// Nothing may unwind through curl's C frames: a failure in here (no memory to pass a piece on) ends
// this transfer, not the client thread. curl then reports a write error, and done() tells the sink
// the recorded reason.
size_t CurlTransfer::header_callback(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<CurlTransfer*>(self);
  const InCurl in_curl(transfer.in_curl_);
  try {
    return transfer.on_header_line(std::string_view(data, size * count));
  } catch (...) {
    transfer.callback_failed(std::current_exception());
    return 0;
  }
}

size_t CurlTransfer::write_callback(char* data, size_t size, size_t count, void* self) {
  auto& transfer = *static_cast<CurlTransfer*>(self);
  const InCurl in_curl(transfer.in_curl_);
  try {
    return transfer.on_body_data(data, size * count);
  } catch (...) {
    transfer.callback_failed(std::current_exception());
    return 0;
  }
}

void CurlTransfer::callback_failed(std::exception_ptr error) noexcept {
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

// curl hands over the head a line at a time; each block of lines up to a blank one is a head (an
// interim one, or the final one), read as the plain road reads it.
size_t CurlTransfer::on_header_line(std::string_view line) {
  if (ended()) return 0;
  // Lines after the final head are trailer fields: dropped.
  if (head_read_) return line.size();
  if (head_text_.empty() && (line.starts_with("HTTP/2 ") || line.starts_with("HTTP/3 "))) {
    // curl writes the status line of an HTTP/2 or HTTP/3 answer so; its fields read as HTTP/1.1's.
    head_text_ = "HTTP/1.1";
    head_text_ += line.substr(6);
  } else {
    head_text_ += line;
  }
  if (line != "\r\n" && line != "\n") return line.size();
  std::string_view text = head_text_;
  const auto state = reader_->read(text);
  const bool unfinished = !text.empty();
  head_text_.clear();
  switch (state) {
    case AnswerReader::State::complete:
      head_read_ = true;
      return line.size();
    case AnswerReader::State::reading:
      if (!unfinished) return line.size();  // an interim head: the final one follows
      failure_ = "invalid answer: its head does not end with a blank line";
      return 0;
    case AnswerReader::State::broken:
      failure_ = reader_->error();
      return 0;
    case AnswerReader::State::held:
    case AnswerReader::State::stopped:
      return 0;
  }
  return 0;
}

size_t CurlTransfer::on_body_data(const char* data, size_t size) {
  if (!head_read_) {
    failure_ = "invalid answer: its head does not end with a blank line";
    return 0;
  }
  switch (on_answer_body(std::string_view(data, size))) {
    case Take::taken:
      return size;
    case Take::held:
      // curl keeps this data and stops reading until resume().
      return CURL_WRITEFUNC_PAUSE;
    case Take::stop:
      break;
  }
  return 0;
}

void CurlTransfer::resume() {
  CURLcode code;
  {
    const InCurl in_curl(in_curl_);
    code = curl_easy_pause(easy_, CURLPAUSE_CONT);  // may hand over the kept data at once
  }
  if (release_when_back_) {
    release_when_back_ = false;
    release();
    host_->forget(*this);
    return;
  }
  if (code != CURLE_OK && !ended()) fail(std::string("cannot resume reading the answer: ") + curl_easy_strerror(code));
}

void CurlTransfer::done(CURLcode result) {
  if (ended()) {
    // The transfer ended while curl was calling it: its handle is let go now.
    release();
    return host_->forget(*this);
  }
  // The hop is over: the handle carries the next one, or goes back.
  curl_multi_remove_handle(host_->multi(), easy_);
  if (result == CURLE_OK && !head_read_) {
    result = CURLE_WEIRD_SERVER_REPLY;
    if (failure_.empty()) failure_ = "invalid answer: no head";
  }
  if (result != CURLE_OK) return road_failed(error_text(result));
  answer_ended();
}

void CurlTransfer::stop_road() {
  if (in_curl_ > 0 && easy_) {
    // Not from inside curl's own calls: once curl is back (done(), or resume()) it goes.
    release_when_back_ = true;
    return;
  }
  release();
  if (host_) host_->forget(*this);
}

void CurlTransfer::release() {
  if (!easy_) return;
  // Taking an unfinished transfer out of the multi handle closes its connection.
  host_->release_easy(easy_);
  easy_ = nullptr;
}

std::string CurlTransfer::error_text(CURLcode result) const {
  if (!failure_.empty()) return failure_;
  if (error_buffer_[0] != '\0') return error_buffer_;
  return curl_easy_strerror(result);
}

}  // namespace nesk::proxy::forward
