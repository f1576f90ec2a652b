/*
 * Wraps POSIX calls in helpers that return a Result whose error carries only the OS text. Each
 * entry point first rejects a path holding NUL, since the C string passed on would end early.
 * replace_file_atomically relies on path_components for the directory and file name. It keeps the
 * first failure among its steps and removes its temporary file on any error.
 */
#include "platform/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/core/os_error.h"
#include "platform/core/path_components.h"

namespace nesk::platform {
namespace {

Error os_error(int error_number) { return make_error(os_error_text(error_number)); }

bool holds_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// write may take fewer bytes than asked for, so the loop writes the rest and retries calls
// interrupted by a signal.
Result<void> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// "name" and "/" have no usable parent, so "." is used; "/x" gives "/".
std::string directory_of(const std::string& path) {
  const std::string parent = parent_path(path).value_or("");
  return parent.empty() ? "." : parent;
}

void sync_directory(const std::string& directory) {
  // Makes the rename itself durable; a file system that cannot sync a directory loses nothing here.
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool path_exists(const std::string& path) {
  // stat follows links, so a dangling link reads as absent.
  struct stat info {};
  return !holds_nul(path) && ::stat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return !holds_nul(path) && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<std::string> read_file(const std::string& path) {
  if (holds_nul(path)) return os_error(EINVAL);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const int error_number = errno;
      ::close(fd);
      return os_error(error_number);
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

Result<std::string> canonical_path(const std::string& path) {
  if (holds_nul(path)) return os_error(EINVAL);
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return os_error(errno);
  return std::string(resolved.get());
}

Result<void> create_directories(const std::string& path, mode_t mode) {
  if (holds_nul(path)) return os_error(EINVAL);
  // mkdir is tried first. Only ENOENT, a missing parent, leads to creating the parent and trying
  // again. EEXIST counts as success only when a directory stands there, which also covers another
  // process creating it in between.
  if (::mkdir(path.c_str(), mode) == 0) return {};
  if (errno == ENOENT) {
    const std::optional<std::string> parent = parent_path(path);
    if (parent && !parent->empty()) {
      if (Result<void> made = create_directories(*parent, mode); !made) return made;
      if (::mkdir(path.c_str(), mode) == 0) return {};
    }
  }
  const int error_number = errno;
  if (error_number == EEXIST && is_directory(path)) return {};
  return os_error(error_number);
}

Result<void> set_mode(const std::string& path, mode_t mode) {
  if (holds_nul(path)) return os_error(EINVAL);
  if (::chmod(path.c_str(), mode) != 0) return os_error(errno);
  return {};
}

Result<void> replace_file_atomically(const std::string& path, std::string_view content, mode_t mode) {
  if (holds_nul(path)) return os_error(EINVAL);
  const std::string directory = directory_of(path);
  // The temporary sits in the same directory, so rename stays within one file system. mkostemp
  // replaces the X's with a unique suffix and creates the file exclusively. fchmod then sets
  // `mode` in place of the 0600 that mkostemp gives.
  std::string temporary = directory + "/." + file_name(path).value_or("file") + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return os_error(errno);

  Result<void> written = ::fchmod(fd, mode) == 0 ? write_all(fd, content) : os_error(errno);
  if (written && ::fsync(fd) != 0) written = os_error(errno);
  // A close failure is reported only when nothing failed before it. rename runs only after a clean
  // write, sync and close, and any failure unlinks the temporary.
  if (::close(fd) != 0 && written) written = os_error(errno);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = os_error(errno);
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  sync_directory(directory);
  return {};
}

Result<void> remove_file(const std::string& path) {
  if (holds_nul(path)) return os_error(EINVAL);
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return {};
}

}  // namespace nesk::platform
