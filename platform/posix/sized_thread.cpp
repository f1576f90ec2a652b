/*
 * Runs a job on a new POSIX thread with a chosen stack size and name, and waits for it to finish
 * before returning.
 */
#include "platform/posix/sized_thread.h"

#include <pthread.h>

#include "platform/core/os_error.h"

namespace nesk::platform {
namespace {

void* run_job(void* job) {
  (*static_cast<std::function<void()>*>(job))();
  return nullptr;
}

}  // namespace

Result<void> run_on_sized_thread(const std::string& name, std::size_t stack_size, std::function<void()> job) {
  pthread_attr_t attributes;
  if (const int failed = ::pthread_attr_init(&attributes); failed != 0) return make_error(os_error_text(failed));
  // A refused stack size skips thread creation, but the attributes are still destroyed below.
  int failed = ::pthread_attr_setstacksize(&attributes, stack_size);
  pthread_t thread{};
  // The thread reads job through its address; the join below keeps it in scope until the thread
  // ends.
  if (failed == 0) failed = ::pthread_create(&thread, &attributes, run_job, &job);
  ::pthread_attr_destroy(&attributes);
  if (failed != 0) return make_error(os_error_text(failed));
  // Linux keeps 15 bytes of a thread's name; a longer one would be refused whole.
  ::pthread_setname_np(thread, name.substr(0, 15).c_str());
  ::pthread_join(thread, nullptr);
  return {};
}

}  // namespace nesk::platform
