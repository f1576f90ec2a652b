#include "proxy/runtime.h"

#include <sched.h>

#include <boost/asio/steady_timer.hpp>

#include "proxy/run_loop.h"

namespace nesk::proxy {

std::size_t Runtime::default_worker_count() {
  // The processors this process may run on (as `nproc` counts them), so a server pinned to a few
  // cores starts as many workers as it has cores.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

Runtime::Runtime(std::size_t workers) {
  if (workers == 0) workers = 1;
  loops_.reserve(workers);
  try {
    for (std::size_t i = 0; i < workers; ++i) {
      auto context = std::make_unique<boost::asio::io_context>(1);
      // The loop's reactor (an epoll, an eventfd and a timerfd) is made now, while descriptors are to
      // be had. Made by a connection's first socket instead, it would fail once they are used up.
      const boost::asio::steady_timer make_reactor(*context);
      auto work = boost::asio::make_work_guard(*context);
      auto loop = std::make_unique<Loop>(Loop{std::move(context), std::move(work), {}});
      boost::asio::io_context& ctx = *loop->context;
      loop->thread = std::thread([&ctx] { run_loop(ctx, "local server"); });
      loops_.push_back(std::move(loop));
    }
  } catch (...) {
    shutdown();
    throw;
  }
}

Runtime::~Runtime() { shutdown(); }

boost::asio::io_context& Runtime::next() {
  const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed) % loops_.size();
  return *loops_[i]->context;
}

void Runtime::shutdown() {
  for (auto& loop : loops_) {
    loop->work.reset();
    loop->context->stop();
  }
  for (auto& loop : loops_) {
    if (loop->thread.joinable()) loop->thread.join();
  }
}

}  // namespace nesk::proxy
