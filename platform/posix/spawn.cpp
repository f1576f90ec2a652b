/*
 * Starts programs through posix_spawnp with settings built fresh for each call: the child closes
 * every descriptor above standard error, gets an empty signal mask and default handling for every
 * signal, and starts a new session. spawn_process hands the pid back to the caller, while
 * spawn_detached adds a detached thread that waits for the child so its exit status is collected.
 */
#include "platform/posix/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/core/os_error.h"

namespace nesk::platform {
namespace {

// Owns the file actions and attributes for one spawn; the destructor frees both, and copying is
// deleted so they are never destroyed twice.
class SpawnSettings {
 public:
  SpawnSettings() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    // The signal mask and default-signal settings above take effect only with their flags set
    // here.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  }
  ~SpawnSettings() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

void reap(pid_t pid) {
  // Retries only when interrupted by a signal; the exit status is discarded.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

Result<pid_t> spawn_process(const std::vector<std::string>& argv) {
  if (argv.empty()) return make_error(os_error_text(EINVAL));
  std::vector<char*> pointers;
  for (const std::string& argument : argv) {
    // The C argument list would silently cut the argument at the NUL.
    if (argument.find('\0') != std::string::npos) return make_error(os_error_text(EINVAL));
    // The pointers refer into the strings of `argv`, so they stay valid only while `argv` lives,
    // which covers the spawn call.
    pointers.push_back(const_cast<char*>(argument.c_str()));
  }
  pointers.push_back(nullptr);

  const SpawnSettings settings;
  pid_t pid = 0;
  const int failure = ::posix_spawnp(&pid, pointers.front(), settings.actions(),
                                     settings.attributes(), pointers.data(), environ);
  // posix_spawnp returns its error number instead of setting errno.
  if (failure != 0) return make_error(os_error_text(failure));
  return pid;
}

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  Result<pid_t> started = spawn_process(argv);
  if (!started) return started.error();
  try {
    std::thread(reap, *started).detach();
  } catch (const std::system_error&) {
    // Without a thread the child is still running; it stays a zombie until we exit.
  }
  return {};
}

}  // namespace nesk::platform
