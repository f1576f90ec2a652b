#pragma once
// The HTTP client that carries every forwarded request: libcurl's multi interface driven by one
// thread of its own, which pools upstream connections, follows redirects with the forwarder's own
// rules, and streams answers to a sink with back-pressure.

#include <atomic>
#include <mutex>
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

namespace boost::asio {
class io_context;
}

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
  // Threads that drive the transfers started without an event loop of their own, and the libcurl
  // transfers (https, or through a proxy), each with a connection pool of its own; a transfer stays
  // on the thread it started on.
  unsigned threads = default_client_threads();
  // Idle keep-alive connections kept for the next requests, over all pools of the plain-http road,
  // and over each pool of the libcurl road; and how long one may idle before it is closed.
  std::size_t max_idle_connections = 256;
  std::chrono::milliseconds pool_idle_timeout = std::chrono::seconds(60);
};

// A request in progress, as its starter sees it.
class UpstreamCall {
 public:
  virtual ~UpstreamCall() = default;
  // Any thread. Stops the transfer soon and closes its upstream connection; the sink gets no more
  // calls once the transfer's thread has taken the cancellation.
  virtual void cancel_soon() = 0;
};

// Whether the environment names a proxy for http URLs (http_proxy, all_proxy, ALL_PROXY): such
// requests go through libcurl, which honours it and no_proxy. Read when a client is built, as the
// environment is read once for the whole program, not for every request.
bool proxy_configured();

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

struct PlainSetup;
class Transfer;

// Plain-http requests run on the caller's event loop when it names one (the page's session's loop),
// else on a loop of the client's own, with a keep-alive pool per loop. https requests, and any
// request while the environment named a proxy when the client was built, run on libcurl's multi interface on threads of the
// client's own.
class UpstreamClient : public std::enable_shared_from_this<UpstreamClient> {
 public:
  static Result<std::shared_ptr<UpstreamClient>> create(ClientOptions options = {});
  ~UpstreamClient();
  UpstreamClient(const UpstreamClient&) = delete;
  UpstreamClient& operator=(const UpstreamClient&) = delete;

  // The deadline runs from this call. With `loop`, call it on that loop's thread; the sink's calls
  // then come on that thread too. Without, any thread.
  std::shared_ptr<UpstreamCall> start(UpstreamRequest request, std::shared_ptr<TransferSink> sink,
                                      boost::asio::io_context* loop = nullptr);

  // Goes on with a redirect chain that left plain http, with the deadline of its first request and
  // the redirects followed so far.
  std::shared_ptr<UpstreamCall> continue_with_curl(UpstreamRequest request, std::shared_ptr<TransferSink> sink,
                                                   std::chrono::steady_clock::time_point started, int redirects);

  // Idle connections of the plain-http road kept now, over all loops.
  std::size_t idle_connections() const;

 private:
  class Engine;
  class OwnLoops;
  UpstreamClient() = default;
  boost::asio::io_context& own_loop();

  std::vector<std::unique_ptr<Engine>> engines_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_engine_{0};
  std::shared_ptr<const PlainSetup> plain_;
  std::once_flag own_loops_started_;
  std::unique_ptr<OwnLoops> own_loops_;
};

}  // namespace nesk::proxy::forward
