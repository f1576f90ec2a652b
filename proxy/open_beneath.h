#pragma once
// Opening a file below a directory without ever leaving it: no ".." and no symbolic link that
// points outside the directory (or anywhere by an absolute path) is followed.

#include "proxy/unique_fd.h"

namespace nesk::proxy {

// Opens `relative` (no leading "/") below the directory `root_fd`, read-only and close-on-exec.
// Never blocks on a FIFO. An empty handle when the path does not exist or would leave the root.
UniqueFd open_beneath(int root_fd, const char* relative);

}  // namespace nesk::proxy
