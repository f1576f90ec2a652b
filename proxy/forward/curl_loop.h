#pragma once
// One thread's event loop for libcurl's multi interface: the transfers' sockets and the mailbox
// wait in one epoll set, and curl is told only about the sockets that are ready. No transfer holds a
// thread, and the multi handle pools the upstream connections.

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <vector>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/result.h"
#include "proxy/forward/mailbox.h"

namespace nesk::proxy::forward {

using Clock = std::chrono::steady_clock;

class CurlLoop {
 public:
  using DoneHandler = std::function<void(CURL* easy, CURLcode result)>;
  // A transfer whose socket the loop cannot watch (the epoll set refused it, or curl failed to act
  // on it): it would otherwise wait for its deadline.
  using BrokenHandler = std::function<void(CURL* easy, const std::string& reason)>;
  // Runs when the time it last returned has come; returns the next such time, if any.
  using TickHandler = std::function<std::optional<Clock::time_point>(Clock::time_point now)>;
  // The loop can no longer wait for sockets (its epoll set failed): no transfer will hear from
  // curl again. Only the mailbox is served after it.
  using FailedHandler = std::function<void(const std::string& reason)>;

  // `max_idle`: connections the multi handle keeps open for later transfers.
  static Result<std::unique_ptr<CurlLoop>> create(long max_idle);
  ~CurlLoop();
  CurlLoop(const CurlLoop&) = delete;
  CurlLoop& operator=(const CurlLoop&) = delete;

  CURLM* multi() const { return multi_; }
  const std::shared_ptr<Mailbox>& mailbox() const { return mailbox_; }

  // Makes `easy` open and close its sockets through the loop (the client thread).
  CURLcode adopt_sockets(CURL* easy);

  // The client thread: runs until stop(), handing finished transfers to `on_done` and transfers
  // that cannot go on to `on_broken`. A task or handler that throws is reported on standard error
  // and the loop goes on.
  void run(const DoneHandler& on_done, const BrokenHandler& on_broken, const TickHandler& on_tick,
           const FailedHandler& on_failed);
  // The client thread: makes the next tick come no later than `at`.
  void tick_by(Clock::time_point at);
  // Any thread.
  void stop();

 private:
  CurlLoop(int epoll_fd, CURLM* multi, std::shared_ptr<Mailbox> mailbox);
  static int on_socket(CURL* easy, curl_socket_t socket, int what, void* self, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  static curl_socket_t open_socket(void* self, curlsocktype purpose, curl_sockaddr* address);
  static int close_socket(void* self, curl_socket_t socket);
  struct Socket {
    std::uint8_t state = 0;
    CURL* easy = nullptr;  // the transfer curl last asked to watch it for
  };
  Socket& socket_entry(curl_socket_t socket);
  Result<void> watch(curl_socket_t socket, std::uint8_t wanted);
  void unwatch(curl_socket_t socket);
  void act(curl_socket_t socket, int action);
  void broken(CURL* easy, std::string reason) noexcept;
  int wait_ms(Clock::time_point now) const;
  void drain_done(const DoneHandler& on_done, const BrokenHandler& on_broken);
  void run_tasks();
  void serve_mailbox_only();

  const int epoll_fd_;
  CURLM* const multi_;
  const std::shared_ptr<Mailbox> mailbox_;
  std::atomic<bool> stopping_{false};
  std::optional<Clock::time_point> curl_due_;
  // Per descriptor: the events it is registered for, whether curl has let it go, whether the loop
  // opened it. A pooled connection that curl lets go between two requests stays registered, which
  // spares two epoll_ctl calls per request; the loop learns of its closing through close_socket.
  std::vector<Socket> sockets_;
  std::optional<Clock::time_point> tick_due_;
  std::vector<std::pair<CURL*, std::string>> broken_;
};

}  // namespace nesk::proxy::forward
