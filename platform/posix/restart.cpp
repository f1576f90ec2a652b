/*
 * Replaces the running process with a fresh run of its executable. capture_process_image records
 * argv and the executable path at startup, and environment_with merges the added variables into a
 * copy of the environment. restart_in_place builds every exec array first. It then flushes, marks
 * descriptors close-on-exec, clears the signal mask and calls execve.
 */
#include "platform/posix/restart.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/core/os_error.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/executable_path.h"

extern char** environ;

namespace nesk::platform {
namespace {

std::string_view name_of(std::string_view assignment) { return assignment.substr(0, assignment.find('=')); }

std::vector<char*> pointers_to(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  // The pointers refer into strings owned by the caller's vector, which must outlive them;
  // restart_in_place keeps both as locals.
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProcessImage capture_process_image(int argc, char** argv) {
  ProcessImage image;
  for (int i = 0; i < argc; ++i) image.arguments.emplace_back(argv[i]);
  // The link names the file that is running even when the program was started through PATH.
  image.executable = executable_path().value_or(argc > 0 ? argv[0] : "");
  return image;
}

std::vector<std::string> environment_with(char* const* current, const std::vector<std::string>& added) {
  std::vector<std::string> environment;
  for (char* const* entry = current; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view name = name_of(*entry);
    bool replaced = false;
    // For example, with current PATH=/bin and HOME=/h and added PATH=/x, the old PATH is dropped
    // and the result is HOME=/h, PATH=/x.
    for (const std::string& assignment : added) replaced = replaced || name_of(assignment) == name;
    if (!replaced) environment.emplace_back(*entry);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  return environment;
}

void restart_in_place(const ProcessImage& image, const std::vector<std::string>& added) {
  // Built before anything is torn down: allocating is all that can fail here.
  const std::vector<std::string> environment = environment_with(environ, added);
  const std::vector<char*> variables = pointers_to(environment);
  const std::vector<char*> arguments = pointers_to(image.arguments);

  std::fflush(nullptr);
  // Descriptors 0 to 2 stay open, so the new image inherits standard input, output and error.
  mark_close_on_exec_from(STDERR_FILENO + 1);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
  ::execve(image.executable.c_str(), arguments.data(), variables.data());

  // Reached only when execve returned, that is when it failed.
  const std::string reason = os_error_text(errno);
  std::fprintf(stderr, "relaunch %s: %s\n", image.executable.c_str(), reason.c_str());
  std::fflush(stderr);
  ::_exit(EXIT_FAILURE);
}

}  // namespace nesk::platform
