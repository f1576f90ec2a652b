#include "platform/posix/restart.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/core/os_error.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/executable_path.h"

namespace nesk::platform {

ProcessImage capture_process_image(int argc, char** argv) {
  ProcessImage image;
  for (int i = 0; i < argc; ++i) image.arguments.emplace_back(argv[i]);
  // The link names the file that is running even when the program was started through PATH.
  image.executable = executable_path().value_or(argc > 0 ? argv[0] : "");
  return image;
}

void restart_in_place(const ProcessImage& image) {
  std::fflush(nullptr);
  mark_close_on_exec_from(STDERR_FILENO + 1);
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);

  std::vector<char*> arguments;
  for (const std::string& argument : image.arguments) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  ::execv(image.executable.c_str(), arguments.data());

  const std::string reason = os_error_text(errno);
  std::fprintf(stderr, "relaunch %s: %s\n", image.executable.c_str(), reason.c_str());
  std::fflush(stderr);
  ::_exit(EXIT_FAILURE);
}

}  // namespace nesk::platform
