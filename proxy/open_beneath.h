#pragma once
// Opening a file below a directory without ever leaving it: no ".." and no symbolic link that
// points outside the directory (or anywhere by an absolute path) is followed.

#include "proxy/unique_fd.h"

namespace nesk::proxy {

// Opens `relative` (no leading "/") below the directory `root_fd`, read-only and close-on-exec.
// Never blocks on a FIFO. An empty handle when it cannot be opened, with errno saying why; a path
// that would leave the root fails with EXDEV.
UniqueFd open_beneath(int root_fd, const char* relative);

}  // namespace nesk::proxy
