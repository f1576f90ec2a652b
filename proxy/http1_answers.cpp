// Writing answers on an HTTP/1.1 connection: the server's own answers, and forwarded answers as
// the forwarder hands over their head and body pieces, framed and gathered into few writes.
#include "proxy/http1_session.h"

#include <sys/socket.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <cstdio>

#include "proxy/contained.h"

namespace nesk::proxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::string_view kLastChunk = "0\r\n\r\n";

}  // namespace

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
  asio::async_write(socket_, asio::buffer(out_), contained(this, [self = shared_from_this()](error_code ec, std::size_t) {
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
  }));
}

void Http1Session::response_done() {
  if (!keep_alive_) return close_gracefully();
  read_head();
}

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
    if (ready) {
      asio::post(socket_.get_executor(),
                 contained(this, [self = shared_from_this(), ready = std::move(ready)] { ready(); }));
    }
    return;
  }
  f.sent += chunk.size();
  context_->buffered.add(static_cast<std::int64_t>(chunk.size()));
  queue_.push_back(Chunk{std::move(chunk), std::move(ready)});
  schedule_flush();
}

void Http1Session::exchange_finish(std::uint64_t id) {
  if (closed_ || !forwarding_ || forwarding_->id != id || forwarding_->finished) return;
  forwarding_->finished = true;
  if (!forwarding_->head_built) return close();
  // The answer is whole: it goes out now rather than on the next turn of the loop.
  flush();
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
  asio::post(socket_.get_executor(), contained(this, [self = shared_from_this()] {
    self->flush_posted_ = false;
    self->flush();
  }));
}

void Http1Session::flush() {
  if (closed_ || writing_ || !forwarding_ || forwarding_->completed) return;
  Forwarding& f = *forwarding_;
  gather_.clear();
  framing_bytes_.clear();
  framing_bytes_.reserve(queue_.size() * 20 + 8);  // no reallocation below: buffers point into it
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
    for (const Chunk& chunk : queue_) {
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
  // Most answers fit the socket's buffer: written at once, they need no further turn of the loop.
  const std::size_t written = write_now(gather_);
  std::size_t total = 0;
  for (const auto& buffer : gather_) total += buffer.size();
  if (written == total) return flushed({}, chunks, body_bytes, ending);
  skip_written(gather_, written);
  asio::async_write(socket_, gather_,
                    contained(this, [self = shared_from_this(), chunks, body_bytes, ending](error_code ec, std::size_t) {
                      self->flushed(ec, chunks, body_bytes, ending);
                    }));
}

std::size_t Http1Session::write_now(const std::vector<asio::const_buffer>& buffers) {
  constexpr std::size_t kMaxPieces = 64;
  if (buffers.size() > kMaxPieces) return 0;
  iovec pieces[kMaxPieces];
  for (std::size_t i = 0; i < buffers.size(); ++i) {
    pieces[i].iov_base = const_cast<void*>(buffers[i].data());
    pieces[i].iov_len = buffers[i].size();
  }
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = buffers.size();
  // The socket is non-blocking since its first read; a failure is left to the asynchronous write,
  // which reports it as usual.
  const ssize_t n = ::sendmsg(socket_.native_handle(), &message, MSG_NOSIGNAL);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void Http1Session::skip_written(std::vector<asio::const_buffer>& buffers, std::size_t written) {
  std::size_t whole = 0;
  while (whole < buffers.size() && buffers[whole].size() <= written) written -= buffers[whole++].size();
  buffers.erase(buffers.begin(), buffers.begin() + static_cast<std::ptrdiff_t>(whole));
  if (!buffers.empty()) buffers.front() += written;
}

void Http1Session::flushed(error_code ec, std::size_t chunks, std::int64_t body_bytes, bool ending) {
  writing_ = false;
  if (closed_) return;  // close() dropped the queue and its bytes
  context_->buffered.remove(body_bytes);
  // Most writes carry one piece: its callback needs no list of its own.
  std::function<void()> first;
  std::vector<std::function<void()>> more;
  for (std::size_t i = 0; i < chunks; ++i) {
    auto& ready = i == 0 ? first : more.emplace_back();
    ready = std::move(queue_.front().ready);
    queue_.pop_front();
  }
  if (ec) return client_gone();
  touch();
  if (first) first();
  for (auto& ready : more) {
    if (ready) ready();
  }
  if (ending) return exchange_complete();
  flush();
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

}  // namespace nesk::proxy
