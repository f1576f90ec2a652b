#include "platform/core/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace nesk::platform {

void fill_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // Every lower number is open by now, so the lowest free one, which open takes, is `fd`. Not
    // close-on-exec: programs we start get it too.
    if (::open("/dev/null", O_RDWR | O_NOCTTY) < 0) return;
  }
}

}  // namespace nesk::platform
