#pragma once
// Idle keep-alive connections to plain-http upstream servers, one pool per event loop: an Asio
// service of the loop's io_context, so the connections live and die with the loop and are used by
// its thread only. A connection still idle a moment after it came back is watched: when the upstream
// closes it (or sends anything unasked) it is closed at once, and one idle past the client's limit is
// closed too, without waiting for a later request. Most connections are taken again within that
// moment, and so cost no watch at all. How many connections a client keeps idle is bounded across all its loops.

#include <boost/asio/execution_context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nesk::proxy::forward {

struct PoolLimits {
  std::size_t max_idle = 256;  // idle connections of one client, over all its loops
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(60)};
};

// One client's share of the pools: its limits and how many idle connections it holds now.
struct PoolBudget {
  explicit PoolBudget(PoolLimits l) : limits(l) {}
  const PoolLimits limits;
  std::atomic<std::size_t> idle{0};
};

struct PlainConnection {
  explicit PlainConnection(boost::asio::io_context& io) : socket(io) {}
  boost::asio::ip::tcp::socket socket;
  std::uint64_t pooled = 0;  // which stay in the pool its watcher belongs to; 0 while in use
  char unasked = 0;          // where the watcher reads to while it idles
};

class PlainPool final : public boost::asio::execution_context::service {
 public:
  static boost::asio::execution_context::id id;
  static PlainPool& of(boost::asio::io_context& io);

  explicit PlainPool(boost::asio::execution_context& context);
  PlainPool(const PlainPool&) = delete;
  PlainPool& operator=(const PlainPool&) = delete;

  // An idle connection for `key` (the client and the upstream's host and port), the most recently
  // used first; none when the pool has none.
  std::shared_ptr<PlainConnection> take(const std::string& key);
  // Keeps `connection` for the next request to `key`, or closes it when the client's budget is spent.
  void give(const std::string& key, std::shared_ptr<PlainConnection> connection,
            const std::shared_ptr<PoolBudget>& budget);

  std::size_t idle_count() const;

  // Read buffers of `kBufferSize` bytes, kept for the next transfers on this loop rather than
  // allocated and cleared for each answer.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  std::unique_ptr<char[]> take_buffer();
  void give_buffer(std::unique_ptr<char[]> buffer);

 private:
  struct Idle {
    std::shared_ptr<PlainConnection> connection;
    std::shared_ptr<PoolBudget> budget;
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point expires;
    bool watched = false;
  };

  void shutdown() override;
  void watch(const std::string& key, const std::shared_ptr<PlainConnection>& connection, std::uint64_t stay);
  void drop(const std::string& key, const PlainConnection* connection);
  void arm_sweep(std::chrono::steady_clock::time_point at);
  void sweep();
  void forget(Idle& idle);

  boost::asio::io_context& io_;
  std::unordered_map<std::string, std::vector<Idle>> idle_;
  std::uint64_t stays_ = 0;
  std::optional<boost::asio::steady_timer> sweep_timer_;
  std::optional<std::chrono::steady_clock::time_point> sweep_at_;
  std::vector<std::unique_ptr<char[]>> spare_buffers_;
};

}  // namespace nesk::proxy::forward
