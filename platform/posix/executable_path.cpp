/*
 * Reads the /proc/self/exe link to find the running executable and its directory.
 */
#include "platform/posix/executable_path.h"

#include <unistd.h>

#include <vector>

#include "platform/core/path_components.h"

namespace nesk::platform {

std::optional<std::string> executable_path() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    // readlink neither terminates nor reports truncation, so a result that fills the buffer may be
    // cut off. For example, 256 of 256 bytes read doubles the buffer to 512 and reads again.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::string> executable_directory() {
  const std::optional<std::string> path = executable_path();
  if (!path) return std::nullopt;
  return parent_path(*path);
}

}  // namespace nesk::platform
