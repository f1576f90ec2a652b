#pragma once
// A raw-TCP upstream server on 127.0.0.1 for the forwarder's tests: it records the exact bytes of
// every request and answers with scripted bytes, delays, stalls and redirects.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "proxy/exchange.h"

namespace nesk::proxy::testing {

using namespace std::chrono_literals;

// One request as the upstream received it.
struct ReceivedRequest {
  std::string raw;  // the exact bytes: head and body
  std::string method;
  std::string target;
  HeaderList fields;
  std::string body;

  // Values of the field `name` (any case), in order.
  std::vector<std::string> values(std::string_view name) const;
  bool has(std::string_view name) const { return !values(name).empty(); }
};

class ScriptedUpstream;

class UpstreamConnection {
 public:
  UpstreamConnection(int fd, ScriptedUpstream& owner) : fd_(fd), owner_(owner) {}

  // The next request on this connection (head, then a Content-Length or chunked body), or nothing
  // when the peer closed or sent nothing for `timeout`. A large body that keeps coming is read to
  // its end however long a busy machine takes to send it.
  std::optional<ReceivedRequest> read_request(std::chrono::milliseconds timeout = 5s);
  void send(std::string_view bytes);
  // True when the peer closed the connection within `timeout`.
  bool wait_closed(std::chrono::milliseconds timeout);
  // Sleeps for `duration`, or less when the upstream shuts down.
  void pause(std::chrono::milliseconds duration);
  void close();
  int descriptor() const { return fd_; }

 private:
  int fd_;
  ScriptedUpstream& owner_;
  std::string buffer_;
  std::unique_ptr<char[]> read_buffer_;
};

class ScriptedUpstream {
 public:
  using Script = std::function<void(UpstreamConnection&)>;

  // Runs `script` for each accepted connection, each on a thread of its own.
  explicit ScriptedUpstream(Script script);
  ~ScriptedUpstream();

  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<ReceivedRequest> requests() const;
  int connections() const { return connections_; }

  // The script of a keep-alive server: answers every request with what `answer` returns.
  static Script serve(std::function<std::string(const ReceivedRequest&)> answer);

 private:
  friend class UpstreamConnection;
  void record(const ReceivedRequest& request);
  void accept_loop();

  Script script_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  std::vector<ReceivedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// A complete answer with a Content-Length body.
std::string answer(int status, std::string_view body, std::string_view extra_fields = "");

}  // namespace nesk::proxy::testing
