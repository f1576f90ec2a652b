#include "proxy/forward/plain_pool.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace nesk::proxy::forward {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {
// Spare read buffers kept per loop: enough for the answers one loop streams at once.
constexpr std::size_t kSpareBuffers = 16;
// How long a connection idles before it is watched for the upstream closing it.
constexpr std::chrono::milliseconds kWatchDelay{100};
}  // namespace

asio::execution_context::id PlainPool::id;

PlainPool& PlainPool::of(asio::io_context& io) { return asio::use_service<PlainPool>(io); }

PlainPool::PlainPool(asio::execution_context& context)
    : asio::execution_context::service(context), io_(static_cast<asio::io_context&>(context)) {}

std::shared_ptr<PlainConnection> PlainPool::take(const std::string& key) {
  auto found = idle_.find(key);
  if (found == idle_.end() || found->second.empty()) return nullptr;
  Idle idle = std::move(found->second.back());
  found->second.pop_back();
  idle.budget->idle.fetch_sub(1, std::memory_order_relaxed);
  // Its watcher's read must not take the answer's first byte: cancelled, it finds the connection taken.
  idle.connection->pooled = 0;
  if (idle.watched) {
    boost::system::error_code ignored;
    idle.connection->socket.cancel(ignored);
  }
  return std::move(idle.connection);
}

void PlainPool::give(const std::string& key, std::shared_ptr<PlainConnection> connection,
                     const std::shared_ptr<PoolBudget>& budget) {
  if (budget->idle.fetch_add(1, std::memory_order_relaxed) >= budget->limits.max_idle) {
    budget->idle.fetch_sub(1, std::memory_order_relaxed);
    boost::system::error_code ignored;
    connection->socket.close(ignored);
    return;
  }
  connection->pooled = ++stays_;
  const auto now = Clock::now();
  const auto expires = now + budget->limits.idle_timeout;
  idle_[key].push_back(Idle{std::move(connection), budget, now, expires});
  arm_sweep(std::min(expires, now + kWatchDelay));
}

std::size_t PlainPool::idle_count() const {
  std::size_t count = 0;
  for (const auto& [key, list] : idle_) count += list.size();
  return count;
}

std::unique_ptr<char[]> PlainPool::take_buffer() {
  if (spare_buffers_.empty()) return std::make_unique_for_overwrite<char[]>(kBufferSize);
  auto buffer = std::move(spare_buffers_.back());
  spare_buffers_.pop_back();
  return buffer;
}

void PlainPool::give_buffer(std::unique_ptr<char[]> buffer) {
  if (buffer && spare_buffers_.size() < kSpareBuffers) spare_buffers_.push_back(std::move(buffer));
}

void PlainPool::watch(const std::string& key, const std::shared_ptr<PlainConnection>& connection,
                      std::uint64_t stay) {
  // An idle connection has nothing to read: anything read means the upstream closed it, reset it or
  // broke the protocol; none of these leaves it usable. A read, unlike a wait for readiness, needs
  // no change of the loop's epoll registration.
  connection->socket.async_read_some(
      asio::buffer(&connection->unasked, 1),
      [this, key, weak = std::weak_ptr<PlainConnection>(connection), stay](boost::system::error_code, std::size_t) {
        auto connection = weak.lock();
        if (!connection || connection->pooled != stay) return;
        drop(key, connection.get());
      });
}

void PlainPool::drop(const std::string& key, const PlainConnection* connection) {
  auto found = idle_.find(key);
  if (found == idle_.end()) return;
  auto& list = found->second;
  auto it = std::find_if(list.begin(), list.end(), [&](const Idle& idle) { return idle.connection.get() == connection; });
  if (it == list.end()) return;
  forget(*it);
  list.erase(it);
  if (list.empty()) idle_.erase(found);
}

void PlainPool::forget(Idle& idle) {
  idle.budget->idle.fetch_sub(1, std::memory_order_relaxed);
  idle.connection->pooled = 0;
  boost::system::error_code ignored;
  idle.connection->socket.close(ignored);
}

void PlainPool::arm_sweep(Clock::time_point at) {
  if (sweep_at_ && *sweep_at_ <= at) return;
  if (!sweep_timer_) sweep_timer_.emplace(io_);
  sweep_at_ = at;
  sweep_timer_->expires_at(at);
  sweep_timer_->async_wait([this, at](boost::system::error_code ec) {
    if (ec || sweep_at_ != at) return;  // moved to an earlier time, or the loop is ending
    sweep_at_.reset();
    sweep();
  });
}

void PlainPool::sweep() {
  const auto now = Clock::now();
  std::optional<Clock::time_point> next;
  const auto due = [&](Clock::time_point at) {
    if (!next || at < *next) next = at;
  };
  for (auto it = idle_.begin(); it != idle_.end();) {
    auto& list = it->second;
    std::erase_if(list, [&](Idle& idle) {
      if (idle.expires <= now) {
        forget(idle);
        return true;
      }
      if (!idle.watched) {
        if (idle.since + kWatchDelay <= now) {
          idle.watched = true;
          watch(it->first, idle.connection, idle.connection->pooled);
        } else {
          due(idle.since + kWatchDelay);
        }
      }
      due(idle.expires);
      return false;
    });
    it = list.empty() ? idle_.erase(it) : std::next(it);
  }
  if (next) arm_sweep(*next);
}

void PlainPool::shutdown() {
  for (auto& [key, list] : idle_) {
    for (Idle& idle : list) forget(idle);
  }
  idle_.clear();
  sweep_timer_.reset();
  spare_buffers_.clear();
}

}  // namespace nesk::proxy::forward
