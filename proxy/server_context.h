#pragma once
// What every connection of one local server shares: routing, the access rule for its port, its
// limits, and a gauge of the body bytes its sessions hold in memory.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include "proxy/local_access.h"
#include "proxy/router.h"

namespace nesk::proxy {

struct ServerLimits {
  // Request line and header fields together. Long catalogue queries and cookies need more than the
  // common 8 KiB.
  std::uint32_t header_limit = 64 * 1024;
  // A connection with no request in progress, or whose peer takes nothing we send, is closed after
  // this long.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(75)};
  // A request head must be whole this long after its first bytes came, however steadily the rest
  // drips in; else the connection is closed.
  std::chrono::milliseconds header_timeout{std::chrono::seconds(60)};
};

// Body bytes held in user space by all sessions (answer chunks waiting for the socket, HTTP/2
// output), with the highest value seen: the measure that a slow reader does not grow memory.
class BufferGauge {
 public:
  void add(std::int64_t bytes) {
    const std::int64_t now = current_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t peak = peak_.load(std::memory_order_relaxed);
    while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
  void remove(std::int64_t bytes) { current_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::int64_t current() const { return current_.load(std::memory_order_relaxed); }
  std::int64_t peak() const { return peak_.load(std::memory_order_relaxed); }
  void reset_peak() { peak_.store(current(), std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> current_{0};
  std::atomic<std::int64_t> peak_{0};
};

struct ServerContext {
  ServerContext(Router r, LocalAccess a, ServerLimits l)
      : router(std::move(r)), access(a), limits(l) {}

  Router router;
  LocalAccess access;
  ServerLimits limits;
  BufferGauge buffered;
  // Told by every connection that closes its socket: a descriptor is free again, so an accept loop
  // that rests for want of them goes on. Set before serving starts; any thread.
  std::function<void()> connection_closed;
};

}  // namespace nesk::proxy
