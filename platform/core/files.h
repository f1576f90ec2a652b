#pragma once
// File-system helpers over POSIX calls. Paths are byte strings; a path holding a NUL byte cannot
// name a file and fails as an invalid argument. Error messages are the OS's own text only, so
// callers put their context in front.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/core/result.h"

namespace nesk::platform {

// A metadata query that follows symbolic links succeeds.
bool path_exists(const std::string& path);

bool is_directory(const std::string& path);

Result<std::string> read_file(const std::string& path);

// Absolute, with every link, "." and ".." resolved through the file system; the path must exist.
Result<std::string> canonical_path(const std::string& path);

// Creates the directory and every missing parent; new directories get `mode`.
Result<void> create_directories(const std::string& path, mode_t mode);

// Sets the permission bits of what is at `path` (following links).
Result<void> set_mode(const std::string& path, mode_t mode);

// Writes a temporary file beside `path` with `mode`, flushes it to disk and renames it over
// `path`, so a reader sees the old content or the new, never a part.
Result<void> replace_file_atomically(const std::string& path, std::string_view content, mode_t mode);

Result<void> remove_file(const std::string& path);

}  // namespace nesk::platform
