#pragma once
// Tasks handed to the upstream client's thread from any thread, with an eventfd that wakes it.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/result.h"

namespace nesk::proxy::forward {

class Mailbox {
 public:
  using Task = std::function<void()>;

  static Result<std::shared_ptr<Mailbox>> create();
  ~Mailbox();
  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Any thread. Tasks posted after close() are dropped.
  void post(Task task);
  void close();

  // The client thread: the descriptor to wait on, and the tasks posted since the last call.
  int fd() const { return fd_; }
  std::vector<Task> take();

 private:
  explicit Mailbox(int fd) : fd_(fd) {}

  const int fd_;
  std::mutex mutex_;
  std::vector<Task> tasks_;
  bool closed_ = false;
};

}  // namespace nesk::proxy::forward
