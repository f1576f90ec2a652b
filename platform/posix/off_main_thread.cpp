/*
 * Puts the work and its continuation in a heap Job and runs the work on a detached thread. It then
 * queues the continuation on the default main context as an idle source, whose destroy notify
 * deletes the Job.
 */
#include "platform/posix/off_main_thread.h"

#include <glib.h>

#include <system_error>
#include <thread>
#include <utility>

#include "platform/core/callback_guard.h"

namespace nesk::platform {
namespace {

struct Job {
  std::function<void()> work;
  std::function<void()> then;
};

gboolean continue_on_loop(gpointer data) {
  // Called from GLib: nothing may unwind into it.
  guarded([data] { static_cast<Job*>(data)->then(); });
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<Job*>(data); }

}  // namespace

Result<void> run_off_main_thread(std::function<void()> work, std::function<void()> then) {
  auto* job = new Job{std::move(work), std::move(then)};
  try {
    std::thread([job] {
      guarded([job] { job->work(); });
      // Queued once guarded returns, whatever the work did, so then runs and the Job is freed
      // either way.
      g_idle_add_full(G_PRIORITY_DEFAULT, continue_on_loop, job, delete_job);
    }).detach();
  } catch (const std::system_error& error) {
    delete job;
    return make_error(error.code().message());
  }
  return {};
}

}  // namespace nesk::platform
