#pragma once
// The local server's asynchronous runtime: one event loop per worker thread, one worker per logical
// processor available to the process. A connection lives on one loop, so its handlers never run
// concurrently and need no strand. Every loop is ready for sockets and timers from the start.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace nesk::proxy {

class Runtime {
 public:
  // Throws std::system_error when a worker thread or a loop's reactor cannot be made.
  explicit Runtime(std::size_t workers = default_worker_count());
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& first() { return *loops_.front()->context; }
  // The loops in turn, to spread connections.
  boost::asio::io_context& next();
  std::size_t size() const { return loops_.size(); }

  // Stops every loop and joins the workers; idempotent.
  void shutdown();

  static std::size_t default_worker_count();

 private:
  struct Loop {
    std::unique_ptr<boost::asio::io_context> context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::thread thread;
  };
  std::vector<std::unique_ptr<Loop>> loops_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace nesk::proxy
