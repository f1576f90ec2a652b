/*
 * Runs a loopback TCP server whose acceptor thread hands each accepted connection to the script on
 * a thread of its own. Each script works through an UpstreamConnection, which parses HTTP/1.1
 * requests out of a per-connection buffer. Every fully parsed request is copied into the owner's
 * list under its mutex, so a test can count what arrived while scripts still run. The destructor
 * raises stopping_, wakes paused scripts through the condition variable, stops the acceptor, then
 * shuts down every connection and joins its thread before closing any descriptor.
 */
#include "forward_scripted_upstream.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback_listener.h"
#include "platform/core/ascii.h"
#include "platform/core/trim.h"

namespace nesk::proxy::testing {

std::vector<std::string> ReceivedRequest::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : fields) {
    if (platform::iequals(key, name)) out.push_back(value);
  }
  return out;
}

std::optional<ReceivedRequest> UpstreamConnection::read_request(std::chrono::milliseconds timeout) {
  // Reads more bytes into the buffer; false on close or when nothing came for `timeout`.
  auto fill = [&]() {
    pollfd p{fd_, POLLIN, 0};
    // The timeout applies to each wait for more bytes, not to the whole request, so a slow but
    // steady sender never runs out of time.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    // Large reads: a 10 MiB body then takes a few wake-ups, not hundreds.
    constexpr std::size_t kRead = 1 << 20;
    if (!read_buffer_) read_buffer_.reset(new char[kRead]);
    auto n = ::recv(fd_, read_buffer_.get(), kRead, 0);
    if (n <= 0) return false;
    buffer_.append(read_buffer_.get(), static_cast<std::size_t>(n));
    return true;
  };

  std::size_t head_end;
  // Bytes left over from a previous request stay in buffer_, so a pipelined next request may
  // already be complete here without any read.
  while ((head_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return std::nullopt;
  }
  ReceivedRequest request;
  std::string_view head(buffer_.data(), head_end);
  auto line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  auto first_space = request_line.find(' ');
  // rfind takes the last space, so the target is everything between the first and last spaces of
  // the request line.
  auto second_space = request_line.rfind(' ');
  request.method = std::string(request_line.substr(0, first_space));
  request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  std::size_t content_length = 0;
  bool chunked = false;
  while (line_end != std::string_view::npos) {
    auto start = line_end + 2;
    line_end = head.find("\r\n", start);
    auto line = head.substr(start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
    auto colon = line.find(':');
    // The head excludes its closing blank line, so the last field line ends at npos rather than at
    // a CRLF.
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    std::string value(platform::trim_blanks(line.substr(colon + 1)));
    if (platform::iequals(name, "content-length")) content_length = std::stoul(value);
    if (platform::iequals(name, "transfer-encoding") && value == "chunked") chunked = true;
    request.fields.emplace_back(std::move(name), std::move(value));
  }

  // Skips the four bytes of the blank line that ends the head.
  std::size_t consumed = head_end + 4;
  if (chunked) {
    while (true) {
      std::size_t size_end;
      while ((size_end = buffer_.find("\r\n", consumed)) == std::string::npos) {
        if (!fill()) return std::nullopt;
      }
      // Example: for "5\r\nfirst\r\n" the size parses as hex 5, the body gets "first", and
      // consumed moves past the size line, the five bytes and their CRLF.
      auto size = std::stoul(buffer_.substr(consumed, size_end - consumed), nullptr, 16);
      while (buffer_.size() < size_end + 2 + size + 2) {
        if (!fill()) return std::nullopt;
      }
      request.body.append(buffer_, size_end + 2, size);
      consumed = size_end + 2 + size + 2;
      // The zero-size chunk still waits for two more bytes after its size line, the CRLF that ends
      // the chunked body.
      if (size == 0) break;
    }
  } else {
    while (buffer_.size() < consumed + content_length) {
      if (!fill()) return std::nullopt;
    }
    request.body = buffer_.substr(consumed, content_length);
    consumed += content_length;
  }
  request.raw = buffer_.substr(0, consumed);
  buffer_.erase(0, consumed);
  // Only a request read to its end is recorded, so a request cut off mid-body never shows up in
  // requests().
  owner_.record(request);
  return request;
}

void UpstreamConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool UpstreamConnection::wait_closed(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[65536];
    auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    // Data the peer still sends is read and dropped; a recv of 0 (orderly close) or an error
    // counts as closed.
    if (n <= 0) return true;
  }
}

void UpstreamConnection::pause(std::chrono::milliseconds duration) {
  std::unique_lock lock(owner_.mutex_);
  // The predicate checks stopping_, and the destructor sets it under mutex_ before notify_all, so
  // a pause cannot miss the wake-up and hold up shutdown.
  owner_.stopped_.wait_for(lock, duration, [&] { return owner_.stopping_.load(); });
}

// shutdown rather than close, so the peer sees the end while the descriptor stays valid until the
// destructor closes it.
void UpstreamConnection::close() { ::shutdown(fd_, SHUT_RDWR); }

ScriptedUpstream::ScriptedUpstream(Script script) : script_(std::move(script)) {
  listen_fd_ = listen_on_loopback(port_, "scripted upstream");
  acceptor_ = std::thread([this] { accept_loop(); });
}

ScriptedUpstream::~ScriptedUpstream() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    // Wakes scripts blocked in poll or recv so that their threads can be joined next.
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : threads_) thread.join();
  // Descriptors are closed only after every thread is joined, so no script can touch a number the
  // system has already reused.
  for (int fd : open_fds_) ::close(fd);
  ::close(listen_fd_);
}

void ScriptedUpstream::accept_loop() {
  while (!stopping_) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    ++connections_;
    std::lock_guard lock(mutex_);
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] {
      UpstreamConnection connection(fd, *this);
      script_(connection);
      ::shutdown(fd, SHUT_WR);
    });
  }
}

void ScriptedUpstream::record(const ReceivedRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
}

std::vector<ReceivedRequest> ScriptedUpstream::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

ScriptedUpstream::Script ScriptedUpstream::serve(std::function<std::string(const ReceivedRequest&)> answer) {
  return [answer = std::move(answer)](UpstreamConnection& connection) {
    while (auto request = connection.read_request()) connection.send(answer(*request));
  };
}

std::string answer(int status, std::string_view body, std::string_view extra_fields) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  out += extra_fields;
  // extra_fields must end each field with CRLF. Example: answer(302, "", "Location: /next\r\n")
  // gives "HTTP/1.1 302 Status\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n".
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace nesk::proxy::testing
