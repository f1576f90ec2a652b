#pragma once
// The HTTP client that carries every forwarded request: libcurl's multi interface driven by one
// thread of its own, which pools upstream connections, follows redirects with the forwarder's own
// rules, and streams answers to a sink with back-pressure.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/result.h"
#include "proxy/exchange.h"
#include "proxy/forward/redirect.h"

namespace nesk::proxy::forward {

// How long connecting, redirects and the answer's head may take together.
inline constexpr std::chrono::milliseconds UPSTREAM_TIMEOUT = std::chrono::seconds(60);

// One client thread per four processors, from one to four.
unsigned default_client_threads();

struct ClientOptions {
  std::chrono::milliseconds head_timeout = UPSTREAM_TIMEOUT;
  // Once the body streams, it is cut only after this long without data.
  std::chrono::milliseconds idle_timeout = UPSTREAM_TIMEOUT;
  int max_redirects = 10;
  // Body bytes held for a page that has not taken its last chunk yet; beyond it the upstream
  // transfer pauses.
  std::size_t held_body_limit = 64 * 1024;
  // Threads that drive the transfers, each with a connection pool of its own; a transfer stays on
  // the thread it started on.
  unsigned threads = default_client_threads();
};

// Receives one transfer's events on the client thread, one after another. on_head, then on_body
// any number of times (never again before `ready` of the previous chunk has run), then on_complete;
// or on_failure at any point, before the head (nothing reached the page) or after it (cut the body).
class TransferSink {
 public:
  virtual ~TransferSink() = default;
  // Returns false when the head could not be passed on; the transfer then ends without more calls.
  virtual bool on_head(int status, HeaderList fields) = 0;
  virtual void on_body(std::string chunk, std::function<void()> ready) = 0;
  virtual void on_complete() = 0;
  virtual void on_failure(std::string message) = 0;  // one line
};

struct UpstreamRequest {
  Hop hop;                                  // method, target and the fields to send
  std::shared_ptr<const std::string> body;  // null or empty: no body
};

class Transfer;

class UpstreamClient {
 public:
  static Result<std::shared_ptr<UpstreamClient>> create(ClientOptions options = {});
  ~UpstreamClient();
  UpstreamClient(const UpstreamClient&) = delete;
  UpstreamClient& operator=(const UpstreamClient&) = delete;

  // Any thread. The deadline runs from this call.
  std::shared_ptr<Transfer> start(UpstreamRequest request, std::shared_ptr<TransferSink> sink);
  // Any thread. Stops the transfer soon and closes its upstream connection; the sink gets no more
  // calls once the client thread has taken the cancellation.
  void cancel(std::shared_ptr<Transfer> transfer);

 private:
  class Engine;
  UpstreamClient() = default;

  std::vector<std::unique_ptr<Engine>> engines_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_engine_{0};
};

}  // namespace nesk::proxy::forward
