/*
 * Serves one HTTP/2 connection through nghttp2 on an asio TCP socket. Bytes read from the socket
 * go to nghttp2_session_mem_recv, whose callbacks build one Stream per request in `streams_`;
 * dispatch then either answers locally from text or a file, or hands the request to the forwarder
 * as a SessionExchange, which calls back through the exchange_* methods. Output is gathered in
 * `out_` by flush and written one async_write at a time, with DATA frames copied straight from
 * each stream's source by write_data. `context_->buffered` counts body bytes queued or being
 * written, and an idle timer closes quiet connections.
 */
#include "proxy/h2_session.h"

#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>

#include "platform/core/ascii.h"
#include "platform/core/callback_guard.h"
#include "proxy/contained.h"
#include "proxy/header_util.h"
#include "proxy/session_exchange.h"

namespace nesk::proxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// One buffer of this size is allocated per session and reused by every async_read_some.
constexpr std::size_t kReadSize = 16 * 1024;
// nghttp2 output is gathered up to about this much before a write.
constexpr std::size_t kOutputHighWater = 64 * 1024;
// Advertised to the client in the SETTINGS frame that begin submits.
constexpr std::uint32_t kMaxConcurrentStreams = 100;
// Connection-level receive window set in begin; stream windows open only as request bodies are
// consumed, because automatic window updates are off.
constexpr std::int32_t kConnectionWindow = 16 * 1024 * 1024;

// An answer head as nghttp2 takes it: lower-case names, connection fields left out, only fields
// that are valid HTTP, and one clean Content-Length or none (conflicting lengths leave the body
// framed by END_STREAM alone).
class H2Head {
 public:
  // Worked example for the status digits: 204 gives 204/100%10 = 2, 204/10%10 = 0 and 204%10 = 4,
  // so "204".
  H2Head(int status, const HeaderList& headers) : length(declared_length(headers)) {
    const auto code = static_cast<unsigned>(status);
    status_[0] = static_cast<char>('0' + code / 100 % 10);
    status_[1] = static_cast<char>('0' + code / 10 % 10);
    status_[2] = static_cast<char>('0' + code % 10);
    names_.reserve(headers.size());  // no reallocation: `nva_` points into these strings
    nva_.reserve(headers.size() + 2);
    nva_.push_back(nv(":status", std::string_view(status_, 3)));
    for (const auto& [name, value] : headers) {
      // Dropped fields vanish without notice; Content-Length is left out here and added back below
      // from the declared length alone.
      if (connection_specific_field(name) || platform::iequals(name, "content-length") || !valid_field_name(name) ||
          !valid_field_value(value)) {
        continue;
      }
      std::string& lower = names_.emplace_back(name);
      // HTTP/2 field names must be lower case.
      for (char& c : lower) c = platform::ascii_lower(c);
      // Values point into `headers`, names into `names_`, so the head and the list must both
      // outlive the nghttp2_submit_response call that takes the array.
      nva_.push_back(nv(lower, value));
    }
    // 1xx and 204 answers never carry content-length, even when one was declared.
    if (length && status / 100 != 1 && status != 204) {
      length_text_ = std::to_string(*length);
      nva_.push_back(nv("content-length", length_text_));
    }
  }

  const nghttp2_nv* data() const { return nva_.data(); }
  std::size_t size() const { return nva_.size(); }

  // The declared length, which exchange_send_head stores so that send_body can trim to it and
  // finish can check it.
  std::optional<std::uint64_t> length;

 private:
  // nghttp2_nv has non-const pointers; the views are passed as they are and must stay valid until
  // nghttp2 has taken the array.
  static nghttp2_nv nv(std::string_view name, std::string_view value) {
    return nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                      reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                      value.size(), NGHTTP2_NV_FLAG_NONE};
  }

  // Exactly three characters, not NUL-terminated; the view over it passes its size.
  char status_[3];
  // Backs the content-length value that `nva_` points at.
  std::string length_text_;
  std::vector<std::string> names_;
  std::vector<nghttp2_nv> nva_;
};

}  // namespace

// Per-request state, owned by `streams_` under its id; nghttp2's stream user data points at it
// until on_stream_close clears it, and it outlives the nghttp2 stream while a forwarder exchange
// still holds the id.
struct H2Session::Stream {
  std::int32_t id = 0;
  IncomingRequest request;
  std::optional<std::string> authority;
  std::optional<std::string> host;
  // Grows by name plus value plus 32 per field, the per-entry overhead HPACK uses, and is checked
  // against header_limit.
  std::size_t header_bytes = 0;
  bool request_complete = false;  // the client ended its side
  bool closed = false;            // nghttp2 closed the stream
  bool response_complete = false;

  // The request body, kept until the forwarder reads it (bounded by the stream's window, which
  // opens only as the body is read).
  std::string body;
  // Bytes received before the forwarder asked for the body and not yet reported as consumed, so
  // the stream's window stays closed on them.
  std::size_t unconsumed = 0;
  bool body_wanted = false;
  bool body_failed = false;
  // Set by exchange_read_body; once the body is wanted, data beyond it fails the body.
  std::size_t body_limit = 0;
  // Called at most once, with the whole body or an error; moved out before each call.
  std::function<void(Result<std::string>)> body_done;

  // The answer's body source.
  enum class Source { none, text, file, forward } source = Source::none;
  std::string text;
  std::optional<FileBody> file;
  std::uint64_t offset = 0;  // into `text` or `file`

  // A forwarded answer.
  bool exchange_alive = false;
  bool head_sent = false;
  // HEAD requests and 1xx, 204 and 304 answers: chunks are then dropped and no data provider is
  // given.
  bool no_body = false;
  std::optional<std::uint64_t> length;
  // Body bytes queued so far, counted against `length`.
  std::uint64_t sent = 0;
  struct Chunk {
    std::string data;
    std::function<void()> ready;
  };
  // Chunks not yet written out; the first `front_offset` bytes of the front chunk are already in
  // `out_`.
  std::deque<Chunk> queue;
  std::size_t front_offset = 0;
  bool finished = false;
  // Set when read_data returned NGHTTP2_ERR_DEFERRED; send_body or finish must then resume the
  // stream or it never sends again.
  bool deferred = false;
  std::function<void()> cancelled;
  // Makes the cancel callback fire at most once, and blocks it after the forwarder aborted by
  // itself.
  bool cancel_fired = false;
};

// nghttp2's callbacks, which reach the session through `user_data`. Nothing may unwind through
// nghttp2's C frames: a callback that fails for one stream (no memory for its request or answer)
// resets that stream, and the connection with its other streams goes on.
struct H2Session::Callbacks {
  // `user_data` is the H2Session passed to nghttp2_session_server_new2 in begin.
  static H2Session& self(void* user_data) { return *static_cast<H2Session*>(user_data); }

  // For callbacks whose failure nghttp2 can only take as the connection's: the stream is reset here.
  template <class Body>
  static int guarded(nghttp2_session* session, std::int32_t stream_id, Body&& body) noexcept {
    // On an exception the one stream is reset and 0 returned so the connection goes on; with no
    // stream id, or when the reset cannot be submitted, NGHTTP2_ERR_CALLBACK_FAILURE fails the
    // whole session, and receive then closes.
    try {
      return body();
    } catch (...) {
      if (stream_id > 0 &&
          nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_INTERNAL_ERROR) == 0) {
        return 0;
      }
      return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
  }

  // For callbacks where nghttp2 resets the stream itself on this answer.
  template <class Body>
  static auto resetting(Body&& body) noexcept -> decltype(body()) {
    // NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE has nghttp2 reset just the stream in question.
    try {
      return body();
    } catch (...) {
      return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    }
  }

  // Null for streams that never got a Stream and for those whose close already cleared the
  // pointer.
  static Stream* stream(nghttp2_session* session, std::int32_t id) {
    return static_cast<Stream*>(nghttp2_session_get_stream_user_data(session, id));
  }

  static int on_begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    // Only a request's header block creates a Stream; trailers arrive as another category and are
    // skipped.
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    return resetting([&] {
      H2Session& s = self(user_data);
      auto owned = std::make_unique<Stream>();
      owned->id = frame->hd.stream_id;
      Stream* stream = owned.get();
      s.streams_.emplace(owned->id, std::move(owned));
      nghttp2_session_set_stream_user_data(session, stream->id, stream);
      return 0;
    });
  }

  static int on_header(nghttp2_session* session, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t namelen, const std::uint8_t* value, std::size_t valuelen,
                       std::uint8_t, void* user_data) {
    // Trailer fields are ignored here, so they never reach the request.
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    Stream* st = stream(session, frame->hd.stream_id);
    if (st == nullptr) return 0;
    return resetting([&] { return add_field(self(user_data), *st, name, namelen, value, valuelen); });
  }

  static int add_field(H2Session& s, Stream& stream, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen) {
    Stream* st = &stream;
    st->header_bytes += namelen + valuelen + 32;
    // Over the limit, the temporal failure has nghttp2 reset the stream.
    if (st->header_bytes > s.context_->limits.header_limit) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    const std::string_view n(reinterpret_cast<const char*>(name), namelen);
    const std::string_view v(reinterpret_cast<const char*>(value), valuelen);
    IncomingRequest& request = st->request;
    if (n == ":method") {
      request.method = v;
    } else if (n == ":path") {
      request.target = v;
    } else if (n == ":authority") {
      st->authority.emplace(v);
    } else if (n.starts_with(':')) {
      // Other pseudo-headers, such as :scheme, are dropped.
      return 0;
    } else if (n == "cookie") {
      // HTTP/2 splits cookies into many fields; anything past this hop expects one.
      for (auto& [field, existing] : request.headers) {
        if (field == "cookie") {
          existing.append("; ").append(v);
          return 0;
        }
      }
      request.headers.emplace_back(n, v);
    } else {
      // Only the first host field is kept, as dispatch's fallback when :authority is absent.
      if (n == "host" && !st->host) st->host.emplace(v);
      request.headers.emplace_back(n, v);
    }
    return 0;
  }

  static int on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    // A complete request header block dispatches the request; a DATA frame or trailers carrying
    // END_STREAM complete its body.
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    Stream* st = stream(session, frame->hd.stream_id);
    if (st == nullptr) return 0;
    return guarded(session, frame->hd.stream_id, [&] {
      H2Session& s = self(user_data);
      const bool ends = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
      if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
        // The flag is set before dispatch, so an exchange_read_body made during or after dispatch
        // delivers the (empty) body at once.
        if (ends) st->request_complete = true;
        s.dispatch(*st);
        return 0;
      }
      if (ends) s.request_complete(*st);
      return 0;
    });
  }

  static int on_data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                           std::size_t len, void* user_data) {
    Stream* st = stream(session, id);
    // Bytes for a stream without a Stream are still charged to the connection window, so they are
    // consumed there to keep it open.
    if (st == nullptr) {
      nghttp2_session_consume_connection(session, len);
      return 0;
    }
    const bool keep = st->source == Stream::Source::forward && !st->body_failed && !st->response_complete;
    // Local answers, failed bodies and completed answers take no body: the data is consumed, which
    // reopens the windows, and dropped.
    if (!keep) {
      nghttp2_session_consume(session, id, len);
      return 0;
    }
    return guarded(session, id, [&] {
      if (!st->body_wanted) {
        // Held unconsumed: the stream's window bounds what the client can send before it is read.
        st->body.append(reinterpret_cast<const char*>(data), len);
        st->unconsumed += len;
        return 0;
      }
      nghttp2_session_consume(session, id, len);
      // Cannot underflow, since the body never exceeds the limit once wanted: limit 1000, body 900
      // and a chunk of 200 give 200 > 100, so the body fails.
      if (len > st->body_limit - st->body.size()) {
        self(user_data).fail_body(*st, "length limit exceeded");
        return 0;
      }
      st->body.append(reinterpret_cast<const char*>(data), len);
      return 0;
    });
  }

  static int on_frame_send(nghttp2_session* session, const nghttp2_frame* frame, void*) {
    // Only a frame that ends the stream ends the answer.
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) {
      return 0;
    }
    Stream* st = stream(session, frame->hd.stream_id);
    if (st == nullptr) return 0;
    // Whatever the client still sends of its body is taken and dropped: a reset (even NO_ERROR)
    // makes some clients throw away the answer they already have.
    st->response_complete = true;
    // After the answer is complete, a later close of the stream is not a cancellation for the
    // forwarder.
    st->cancelled = nullptr;
    return 0;
  }

  static int on_stream_close(nghttp2_session* session, std::int32_t id, std::uint32_t, void* user_data) {
    Stream* st = stream(session, id);
    if (st == nullptr) return 0;
    // Cleared first so that callbacks still coming for this id find no Stream.
    nghttp2_session_set_stream_user_data(session, id, nullptr);
    try {
      self(user_data).stream_closed(*st);
    } catch (...) {
      // The stream is over either way; what it still held goes with the connection.
    }
    return 0;
  }

  // nghttp2 asks how long the next DATA frame may be; NGHTTP2_DATA_FLAG_NO_COPY leaves the copying
  // to send_data.
  static ssize_t read_data(nghttp2_session*, std::int32_t, std::uint8_t*, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void*) {
    Stream& st = *static_cast<Stream*>(source->ptr);
    std::uint64_t available = 0;
    bool last = false;
    switch (st.source) {
      case Stream::Source::text:
        available = st.text.size() - st.offset;
        // Text and file bodies are known in full, so the frame that takes the rest also ends the
        // stream.
        last = true;
        break;
      case Stream::Source::file:
        available = st.file->size - st.offset;
        last = true;
        break;
      case Stream::Source::forward:
        // With nothing queued and the forwarder not finished, the stream pauses until send_body or
        // finish resumes it; once finished, an empty frame with EOF ends the stream.
        if (st.queue.empty()) {
          if (!st.finished) {
            st.deferred = true;
            return NGHTTP2_ERR_DEFERRED;
          }
          *flags |= NGHTTP2_DATA_FLAG_EOF;
          return 0;
        }
        // A frame never spans two chunks: a 20000-byte chunk with `length` 16384 gives frames of
        // 16384 and 3616.
        available = st.queue.front().data.size() - st.front_offset;
        // Only the last chunk of a finished body may carry EOF.
        last = st.finished && st.queue.size() == 1;
        break;
      case Stream::Source::none:
        *flags |= NGHTTP2_DATA_FLAG_EOF;
        return 0;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(available, length));
    *flags |= NGHTTP2_DATA_FLAG_NO_COPY;
    if (last && n == available) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  // Writes a DATA frame straight into the output: no copy into nghttp2 first.
  static int send_data(nghttp2_session*, nghttp2_frame* frame, const std::uint8_t* framehd, std::size_t length,
                       nghttp2_data_source* source, void* user_data) {
    H2Session& s = self(user_data);
    // The size before this frame, so a failure can cut `out_` back to it.
    const std::size_t start = s.out_.size();
    return resetting([&] {
      try {
        return write_data(s, frame, framehd, length, source);
      } catch (...) {
        s.out_.resize(start);  // no half frame may go out
        throw;
      }
    });
  }

  static int write_data(H2Session& s, nghttp2_frame* frame, const std::uint8_t* framehd, std::size_t length,
                        nghttp2_data_source* source) {
    Stream& st = *static_cast<Stream*>(source->ptr);
    std::string& out = s.out_;
    // nghttp2 goes on to the next frame within one call: stop when the output is full, and this
    // frame is asked for again after the write.
    if (out.size() >= kOutputHighWater) return NGHTTP2_ERR_WOULDBLOCK;
    const std::size_t start = out.size();
    // The 9-byte frame header that nghttp2 packed.
    out.append(reinterpret_cast<const char*>(framehd), 9);
    // `padlen` counts the Pad Length byte itself: padlen 5 writes the byte 4 here and four zero
    // bytes after the data.
    if (frame->data.padlen > 0) out.push_back(static_cast<char>(frame->data.padlen - 1));
    switch (st.source) {
      case Stream::Source::text:
        out.append(st.text, static_cast<std::size_t>(st.offset), length);
        st.offset += length;
        break;
      case Stream::Source::file: {
        const std::size_t at = out.size();
        out.resize(at + length);
        std::size_t got = 0;
        // pread is retried on EINTR; 0 means end of file.
        while (got < length) {
          const ssize_t n = ::pread(st.file->fd.get(), out.data() + at + got, length - got,
                                    static_cast<off_t>(st.offset + got));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) break;
          got += static_cast<std::size_t>(n);
        }
        if (got < length) {
          // The file shrank under us: this stream cannot be completed.
          out.resize(start);
          return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        }
        st.offset += length;
        break;
      }
      case Stream::Source::forward: {
        auto& chunk = st.queue.front();
        out.append(chunk.data, st.front_offset, length);
        st.front_offset += length;
        // The bytes leave the stream's share of the gauge; flush counts them again as part of the
        // write.
        s.context_->buffered.remove(static_cast<std::int64_t>(length));
        if (st.front_offset == chunk.data.size()) {
          // The ready callback is not run here but in flush, after nghttp2_session_mem_send
          // returns, so the forwarder's next send_body never runs inside nghttp2's call.
          if (chunk.ready) s.ready_.push_back(std::move(chunk.ready));
          st.queue.pop_front();
          st.front_offset = 0;
        }
        break;
      }
      case Stream::Source::none:
        break;
    }
    if (frame->data.padlen > 1) out.append(frame->data.padlen - 1, '\0');
    return 0;
  }
};

// The read buffer is allocated once here; the timer runs on the socket's executor.
H2Session::H2Session(tcp::socket socket, std::shared_ptr<ServerContext> context)
    : socket_(std::move(socket)),
      context_(std::move(context)),
      in_(new char[kReadSize]),
      timer_(socket_.get_executor()) {}

H2Session::~H2Session() {
  if (session_ != nullptr) nghttp2_session_del(session_);
}

// `received` holds bytes already read from the socket before this session took it; any exception
// while starting closes the connection.
void H2Session::start(std::string received) {
  try {
    begin(received);
  } catch (...) {
    fail();
  }
}

// Order matters: callbacks and options, the session, our SETTINGS and window, then the bytes
// already received, then the first read.
void H2Session::begin(const std::string& received) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_option* option = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0 || nghttp2_option_new(&option) != 0) {
    if (callbacks != nullptr) nghttp2_session_callbacks_del(callbacks);
    return close();
  }
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Callbacks::on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Callbacks::on_header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Callbacks::on_frame_recv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Callbacks::on_data_chunk);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Callbacks::on_frame_send);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Callbacks::on_stream_close);
  nghttp2_session_callbacks_set_send_data_callback(callbacks, &Callbacks::send_data);
  // Request bodies open the client's window only as they are read.
  nghttp2_option_set_no_auto_window_update(option, 1);
  // `this` becomes the user_data that every callback casts back; the destructor deletes the
  // session.
  const int rv = nghttp2_session_server_new2(&session_, callbacks, this, option);
  nghttp2_session_callbacks_del(callbacks);
  nghttp2_option_del(option);
  if (rv != 0) {
    session_ = nullptr;
    return close();
  }
  // Each value here is sent to the client as part of our SETTINGS frame.
  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, context_->limits.header_limit},
  };
  // Without its settings and window the connection would run on the protocol's defaults, which the
  // rest of the session does not expect.
  if (nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) != 0 ||
      nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow) != 0) {
    return close();
  }

  error_code ec;
  // A failure to set no-delay is ignored.
  socket_.set_option(tcp::no_delay(true), ec);
  touch();
  arm_timer();
  // The bytes already received are fed first, so nghttp2 sees the connection's bytes in order.
  receive(received.data(), received.size());
  // receive may have closed the connection on bad input.
  if (!closed_) read();
}

// ---- reading and writing ---------------------------------------------------------------------

void H2Session::read() {
  // The captured shared_ptr keeps the session alive while a read is pending; each completion feeds
  // nghttp2 and reads again until closed.
  socket_.async_read_some(asio::buffer(in_.get(), kReadSize),
                          contained(this, [self = shared_from_this()](error_code ec, std::size_t n) {
                            if (self->closed_) return;
                            if (ec) return self->close();
                            self->touch();
                            self->receive(self->in_.get(), n);
                            if (!self->closed_) self->read();
                          }));
}

void H2Session::receive(const char* data, std::size_t size) {
  // A negative result means a protocol error or a failed callback, and the connection closes;
  // flush then sends what nghttp2 queued in answer (acks, window updates, responses).
  const ssize_t rv = nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(data), size);
  if (rv < 0) return close();
  flush();
}

void H2Session::schedule_flush() {
  // At most one flush is posted at a time, and none while writing, since the write's completion
  // flushes anyway.
  if (flush_posted_ || writing_ || closed_) return;
  flush_posted_ = true;
  asio::post(socket_.get_executor(), contained(this, [self = shared_from_this()] {
    self->flush_posted_ = false;
    self->flush();
  }));
}

void H2Session::flush() {
  if (closed_ || writing_) return;
  // Stops near the high water mark; the rest is taken after this write completes.
  while (out_.size() < kOutputHighWater) {
    const std::uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) return close();
    if (n == 0) break;
    out_.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
  // Body pieces now in `out_` count as taken: the forwarder may send the next ones.
  for (auto& ready : std::exchange(ready_, {})) ready();
  if (closed_) return;
  if (out_.empty()) {
    // Nothing to write and nghttp2 wants neither to read nor to write: the connection is done.
    if (nghttp2_session_want_read(session_) == 0 && nghttp2_session_want_write(session_) == 0) close();
    return;
  }
  // One write at a time: `out_` must not change until it completes, which is why flush and
  // schedule_flush return while `writing_`.
  writing_ = true;
  out_gauged_ = static_cast<std::int64_t>(out_.size());
  context_->buffered.add(out_gauged_);
  asio::async_write(socket_, asio::buffer(out_), contained(this, [self = shared_from_this()](error_code ec, std::size_t) {
    self->writing_ = false;
    self->context_->buffered.remove(std::exchange(self->out_gauged_, 0));
    // clear keeps the capacity for the next write; on_timer gives it back.
    self->out_.clear();
    if (self->closed_) return;
    if (ec) return self->close();
    self->touch();
    self->flush();
  }));
}

// ---- requests ------------------------------------------------------------------------------

void H2Session::dispatch(Stream& stream) {
  // :authority is preferred, with the host field as fallback.
  std::optional<std::string_view> authority;
  if (stream.authority) {
    authority = *stream.authority;
  } else if (stream.host) {
    authority = *stream.host;
  }
  if (auto answer = context_->router.answer_locally(stream.request, authority, context_->access)) {
    return submit_local(stream, std::move(*answer));
  }
  // Marking the stream forward is what lets on_data_chunk keep its request body.
  stream.source = Stream::Source::forward;
  stream.exchange_alive = true;
  stream.no_body = stream.request.method == "HEAD";
  // The request is moved into the exchange; the stream id is what the exchange's later calls pass
  // back.
  auto exchange = std::make_shared<SessionExchange<H2Session>>(
      shared_from_this(), static_cast<std::uint64_t>(stream.id), std::move(stream.request));
  context_->router.forwarder()(std::move(exchange));
}

void H2Session::submit_local(Stream& stream, LocalAnswer answer) {
  const H2Head head(answer.status, answer.headers);
  // Computed before the request is cleared below, which would empty the method.
  const bool body_allowed = stream.request.method != "HEAD" && answer.status != 204 && answer.status != 304;
  nghttp2_data_provider provider{};
  provider.source.ptr = &stream;
  provider.read_callback = &Callbacks::read_data;
  bool has_body = false;
  // A file that is present but empty sends no body, and the text body is then ignored.
  if (body_allowed && answer.file && answer.file->size > 0) {
    stream.source = Stream::Source::file;
    stream.file = std::move(answer.file);
    has_body = true;
  } else if (body_allowed && !answer.file && !answer.body.empty()) {
    stream.source = Stream::Source::text;
    stream.text = std::move(answer.body);
    has_body = true;
  }
  stream.request = IncomingRequest{};
  // With no provider, the head alone ends the stream.
  if (nghttp2_submit_response(session_, stream.id, head.data(), head.size(), has_body ? &provider : nullptr) != 0) {
    reset_stream(stream, NGHTTP2_INTERNAL_ERROR);
  }
}

void H2Session::request_complete(Stream& stream) {
  stream.request_complete = true;
  // Only a forwarder that asked, with no failure and a callback still pending, gets the body.
  if (!stream.body_wanted || stream.body_failed || !stream.body_done) return;
  // Moved out before the call so the callback cannot fire twice.
  auto done = std::move(stream.body_done);
  done(std::move(stream.body));
  stream.body.clear();
}

void H2Session::fail_body(Stream& stream, std::string message) {
  // `body_failed` makes on_data_chunk drop whatever the client still sends.
  stream.body_failed = true;
  stream.body.clear();
  stream.body.shrink_to_fit();
  auto done = std::move(stream.body_done);
  if (done) done(make_error(std::move(message)));
}

void H2Session::fire_cancel(Stream& stream) {
  // Only forwarded streams whose answer is not complete are cancelled, and each only once;
  // dropping `body_done` means no body arrives after the cancel.
  if (stream.cancel_fired || stream.response_complete || stream.source != Stream::Source::forward) return;
  stream.cancel_fired = true;
  stream.body_done = nullptr;
  auto cancelled = std::move(stream.cancelled);
  if (cancelled) cancelled();
}

void H2Session::stream_closed(Stream& stream) {
  stream.closed = true;
  fire_cancel(stream);
  // Held bytes were charged to the connection window; giving them back keeps the other streams
  // flowing.
  if (stream.unconsumed > 0) nghttp2_session_consume_connection(session_, stream.unconsumed);
  stream.unconsumed = 0;
  for (const auto& chunk : stream.queue) {
    // `front_offset` applies only to the first chunk and is zeroed after it: three chunks of 100
    // with offset 40 remove 60 + 100 + 100.
    context_->buffered.remove(static_cast<std::int64_t>(chunk.data.size() - stream.front_offset));
    stream.front_offset = 0;
  }
  stream.queue.clear();
  stream.file.reset();
  // A Stream still held by an exchange stays, marked closed, until exchange_released.
  if (!stream.exchange_alive) forget(stream);
}

// Destroys the Stream; callers must not use it afterwards.
void H2Session::forget(Stream& stream) { streams_.erase(stream.id); }

void H2Session::reset_stream(Stream& stream, std::uint32_t error_code) {
  if (stream.closed) return;
  // A stream that cannot be reset would wait for ever: only closing the connection ends it.
  if (nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream.id, error_code) != 0) return close();
  // The reset is only queued in nghttp2; the flush sends it.
  schedule_flush();
}

H2Session::Stream* H2Session::find(std::uint64_t id) {
  // Exchange ids are the stream's int32 id widened, so the cast gives it back.
  const auto it = streams_.find(static_cast<std::int32_t>(id));
  return it == streams_.end() ? nullptr : it->second.get();
}

// ---- forwarded exchanges --------------------------------------------------------------------

void H2Session::exchange_read_body(std::uint64_t id, std::size_t limit,
                                   std::function<void(Result<std::string>)> done) {
  Stream* stream = find(id);
  // A second request for the body is ignored.
  if (closed_ || stream == nullptr || stream->closed || stream->body_wanted) return;
  stream->body_wanted = true;
  stream->body_limit = limit;
  if (stream->unconsumed > 0) {
    // Consuming the held bytes opens the stream's window; the flush sends the WINDOW_UPDATE.
    nghttp2_session_consume(session_, stream->id, stream->unconsumed);
    stream->unconsumed = 0;
    schedule_flush();
  }
  stream->body_done = std::move(done);
  if (stream->body.size() > limit) return fail_body(*stream, "length limit exceeded");
  // Otherwise the frame that ends the request delivers the body through on_frame_recv.
  if (stream->request_complete) request_complete(*stream);
}

void H2Session::exchange_send_head(std::uint64_t id, int status, HeaderList headers) {
  Stream* stream = find(id);
  if (closed_ || stream == nullptr || stream->closed || stream->head_sent) return;
  stream->head_sent = true;
  const H2Head head(status, headers);
  stream->length = head.length;
  // 304 joins the no-body cases here, besides HEAD.
  if (status / 100 == 1 || status == 204 || status == 304) stream->no_body = true;
  nghttp2_data_provider provider{};
  provider.source.ptr = stream;
  provider.read_callback = &Callbacks::read_data;
  // With a provider, read_data defers until the first chunk arrives.
  if (nghttp2_submit_response(session_, stream->id, head.data(), head.size(),
                              stream->no_body ? nullptr : &provider) != 0) {
    return reset_stream(*stream, NGHTTP2_INTERNAL_ERROR);
  }
  schedule_flush();
}

void H2Session::exchange_send_body(std::uint64_t id, std::string chunk, std::function<void()> ready) {
  Stream* stream = find(id);
  if (closed_ || stream == nullptr || stream->closed || !stream->head_sent || stream->finished) return;
  // Chunks are trimmed to the declared length: length 100, 90 sent and a chunk of 30 leave 10.
  if (stream->length && chunk.size() > *stream->length - stream->sent) {
    chunk.resize(static_cast<std::size_t>(*stream->length - stream->sent));
  }
  if (stream->no_body || chunk.empty()) {
    if (ready) {
      // A dropped chunk's ready is posted, not run inline, so the forwarder is not re-entered from
      // its own send_body.
      asio::post(socket_.get_executor(),
                 contained(this, [self = shared_from_this(), ready = std::move(ready)] { ready(); }));
    }
    return;
  }
  stream->sent += chunk.size();
  // Added here and removed in write_data, stream_closed or close.
  context_->buffered.add(static_cast<std::int64_t>(chunk.size()));
  stream->queue.push_back(Stream::Chunk{std::move(chunk), std::move(ready)});
  if (stream->deferred) {
    stream->deferred = false;
    nghttp2_session_resume_data(session_, stream->id);
  }
  schedule_flush();
}

void H2Session::exchange_finish(std::uint64_t id) {
  Stream* stream = find(id);
  if (closed_ || stream == nullptr || stream->closed || stream->finished) return;
  stream->finished = true;
  // No head, or fewer bytes than announced: the client must see the answer as broken.
  if (!stream->head_sent || (!stream->no_body && stream->length && stream->sent < *stream->length)) {
    return reset_stream(*stream, NGHTTP2_INTERNAL_ERROR);
  }
  // Resuming lets read_data see `finished` and send EOF.
  if (stream->deferred) {
    stream->deferred = false;
    nghttp2_session_resume_data(session_, stream->id);
  }
  schedule_flush();
}

void H2Session::exchange_abort(std::uint64_t id) {
  Stream* stream = find(id);
  if (closed_ || stream == nullptr || stream->closed) return;
  // The forwarder aborted by itself, so its cancel callback is not run.
  stream->cancel_fired = true;
  stream->cancelled = nullptr;
  reset_stream(*stream, NGHTTP2_INTERNAL_ERROR);
}

void H2Session::exchange_on_cancel(std::uint64_t id, std::function<void()> cancelled) {
  Stream* stream = find(id);
  if (stream == nullptr || stream->response_complete) return;
  // Already cancelled or closed: the callback runs at once; after a complete answer it is never
  // called.
  if (stream->cancel_fired || stream->closed || closed_) return cancelled();
  stream->cancelled = std::move(cancelled);
}

void H2Session::exchange_released(std::uint64_t id) {
  Stream* stream = find(id);
  if (stream == nullptr) return;
  stream->exchange_alive = false;
  stream->cancelled = nullptr;
  stream->body_done = nullptr;
  // An open stream whose answer was finished stays until on_stream_close, which then forgets it,
  // since `exchange_alive` is false.
  if (stream->closed || closed_) return forget(*stream);
  // Let go of before its end: the answer can only be cut off.
  if (!stream->finished && !stream->response_complete) {
    stream->cancel_fired = true;
    reset_stream(*stream, NGHTTP2_INTERNAL_ERROR);
  }
}

// ---- connection ------------------------------------------------------------------------------

void H2Session::close() noexcept {
  // Runs at most once; later exchange_* calls see `closed_` and return.
  if (closed_) return;
  closed_ = true;
  for (auto& [id, stream] : streams_) {
    // A forwarder that fails while it is told is done with this exchange either way.
    platform::guarded([&] { fire_cancel(*stream); });
    stream->body_done = nullptr;
    stream->cancelled = nullptr;
    // The unsent queued bytes leave the gauge, as in stream_closed; the Streams stay in
    // `streams_`, marked closed.
    for (const auto& chunk : stream->queue) {
      context_->buffered.remove(static_cast<std::int64_t>(chunk.data.size() - stream->front_offset));
      stream->front_offset = 0;
    }
    stream->queue.clear();
    stream->closed = true;
  }
  // Pending ready callbacks are dropped, not run.
  ready_.clear();
  timer_.cancel();
  error_code ec;
  socket_.close(ec);
  platform::guarded([&] {
    if (context_->connection_closed) context_->connection_closed();
  });
}

void H2Session::fail() noexcept { close(); }

void H2Session::arm_timer() {
  // The deadline counts from `last_activity_`.
  timer_.expires_at(last_activity_ + context_->limits.idle_timeout);
  timer_.async_wait(contained(this, [self = shared_from_this()](error_code ec) {
    if (ec || self->closed_) return;
    self->on_timer();
  }));
}

void H2Session::on_timer() {
  // The output buffer is kept while requests come (no allocation per write) and given back here,
  // once a quiet connection is looked at.
  if (streams_.empty() && !writing_) {
    out_.clear();
    out_.shrink_to_fit();
  }
  bool waiting_on_forwarder = false;
  for (const auto& [id, stream] : streams_) {
    if (stream->source == Stream::Source::forward && !stream->closed) waiting_on_forwarder = true;
  }
  // While the forwarder works on an answer the pace is the upstream server's, not the client's.
  if (waiting_on_forwarder && !writing_) touch();
  // With an idle_timeout of 60 s and last activity 61 s ago, the connection closes.
  if (std::chrono::steady_clock::now() - last_activity_ >= context_->limits.idle_timeout) return close();
  arm_timer();
}

}  // namespace nesk::proxy
