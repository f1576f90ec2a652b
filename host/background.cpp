/*
 * Implements the desktop Background by handing both callbacks to the platform helper and returning
 * its result.
 */
#include "host/background.h"

#include "platform/posix/off_main_thread.h"

namespace nesk::host {

Result<void> OffMainThread::run(std::function<void()> work, std::function<void()> then) {
  return platform::run_off_main_thread(std::move(work), std::move(then));
}

}  // namespace nesk::host
