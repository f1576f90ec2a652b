/*
 * Marks every descriptor from a given number upward close-on-exec. It tries close_range first,
 * then the descriptors listed in /proc/self/fd, and last every number below the open-files limit.
 */
#include "platform/posix/descriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace nesk::platform {
namespace {

void set_close_on_exec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  // A number that is not open fails F_GETFD and is skipped.
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// For kernels before 5.11, which lack CLOSE_RANGE_CLOEXEC.
bool mark_listed_descriptors(int first) {
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return false;
  const int own = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    // Skips "." and "..", numbers below first, and the listing's own descriptor, which closedir
    // closes.
    if (end == entry->d_name || *end != '\0' || fd < first || fd == own) continue;
    set_close_on_exec(static_cast<int>(fd));
  }
  ::closedir(listing);
  return true;
}

}  // namespace

void mark_close_on_exec_from(int first) {
  if (::close_range(static_cast<unsigned>(first), UINT_MAX, CLOSE_RANGE_CLOEXEC) == 0) return;
  if (mark_listed_descriptors(first)) return;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd < limit; ++fd) set_close_on_exec(static_cast<int>(fd));
}

}  // namespace nesk::platform
