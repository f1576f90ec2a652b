/*
 * Opens a file below a root directory with openat2, limited by RESOLVE_BENEATH. Once a call
 * reports ENOSYS, a process-wide flag records it, and later calls use plain openat and then
 * compare the /proc paths of both descriptors. Both ways open read-only, close-on-exec and
 * non-blocking.
 */
#include "proxy/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <atomic>
#include <cstdio>
#include <cerrno>
#include <string>

namespace nesk::proxy {
namespace {

constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::string fd_path(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target);
  // An empty string stands for failure, and readlink's errno is left for the caller.
  if (n <= 0) return {};
  if (static_cast<std::size_t>(n) >= sizeof target) {
    errno = ENAMETOOLONG;
    return {};
  }
  return std::string(target, static_cast<std::size_t>(n));
}

// For kernels without openat2: open normally, then check where the descriptor really points.
UniqueFd open_then_check(int root_fd, const char* relative) {
  UniqueFd fd(::openat(root_fd, relative, kOpenFlags));
  if (!fd) return fd;
  const std::string root = fd_path(root_fd);
  const std::string opened = fd_path(fd.get());
  const int error = errno;
  // Inside means the same path, or a longer one with "/" right after root's end, so root "/srv/ui"
  // admits "/srv/ui/a" but not "/srv/uix".
  const bool inside = opened == root ||
                      (opened.starts_with(root) && (root == "/" || opened[root.size()] == '/'));
  if (!root.empty() && !opened.empty() && inside) return fd;
  fd.reset();
  errno = root.empty() || opened.empty() ? error : EXDEV;
  return fd;
}

std::atomic<bool> openat2_missing{false};

}  // namespace

UniqueFd open_beneath(int root_fd, const char* relative) {
  if (!openat2_missing.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = kOpenFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    for (;;) {
      const long fd = ::syscall(SYS_openat2, root_fd, relative, &how, sizeof how);
      if (fd >= 0) return UniqueFd(static_cast<int>(fd));
      // Interrupted or retry-asked calls are retried, and any error other than ENOSYS is the
      // answer.
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno != ENOSYS) return UniqueFd();
      break;
    }
    openat2_missing.store(true, std::memory_order_relaxed);
  }
  return open_then_check(root_fd, relative);
}

}  // namespace nesk::proxy
