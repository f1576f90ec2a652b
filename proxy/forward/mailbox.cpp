/*
 * Tasks queue under a mutex and an eventfd counter wakes the client thread, which waits on fd()
 * and takes the whole batch at once.
 */
#include "proxy/forward/mailbox.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/core/os_error.h"

namespace nesk::proxy::forward {

Result<std::shared_ptr<Mailbox>> Mailbox::create() {
  // Non-blocking, so take() returns at once when the counter is already zero.
  int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return make_error("eventfd: " + platform::os_error_text(errno));
  return std::shared_ptr<Mailbox>(new Mailbox(fd));
}

Mailbox::~Mailbox() { ::close(fd_); }

void Mailbox::post(Task task) {
  bool wake;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // Only the first task of a batch wakes the thread; it takes the whole batch.
    wake = tasks_.empty();
    tasks_.push_back(std::move(task));
  }
  if (wake) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
  }
}

void Mailbox::close() {
  std::vector<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // The dropped tasks are destroyed after the lock is released, so nothing they captured is
    // destroyed under the mutex.
    dropped.swap(tasks_);
  }
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

std::vector<Mailbox::Task> Mailbox::take() {
  std::uint64_t count;
  // Draining the counter before the swap means a racing post() can leave a wake-up with no tasks,
  // but never a task with no wake-up.
  [[maybe_unused]] auto n = ::read(fd_, &count, sizeof count);
  std::vector<Task> tasks;
  std::lock_guard lock(mutex_);
  tasks.swap(tasks_);
  return tasks;
}

}  // namespace nesk::proxy::forward
