// Starting programs and restarting in place, with real processes: nothing of ours may reach them
// but the standard streams.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "host/exec_restarter.h"
#include "platform/posix/restart.h"
#include "platform/posix/spawn.h"
#include "temp_dir.h"

namespace nesk::platform {
namespace {

using testing::read_text;
using testing::TempDir;

// A file and a listening socket, neither close-on-exec, at descriptor numbers far above 2.
class LeakyDescriptors {
 public:
  explicit LeakyDescriptors(const std::string& marker) {
    const int file = ::open(marker.c_str(), O_CREAT | O_RDWR, 0600);
    file_ = ::dup2(file, 77);
    ::close(file);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socket_ = ::dup2(listener, 78);
    ::close(listener);
    struct stat info {};
    ::fstat(socket_, &info);
    socket_name_ = "socket:[" + std::to_string(info.st_ino) + "]";
  }
  ~LeakyDescriptors() {
    ::close(file_);
    ::close(socket_);
  }
  bool valid() const {
    return file_ == 77 && socket_ == 78 && (::fcntl(file_, F_GETFD) & FD_CLOEXEC) == 0 &&
           (::fcntl(socket_, F_GETFD) & FD_CLOEXEC) == 0;
  }
  const std::string& socket_name() const { return socket_name_; }

 private:
  int file_;
  int socket_;
  std::string socket_name_;
};

// The program that reports its descriptors: "ls -l" of its own fd directory into `out`.
std::vector<std::string> fd_listing_command(const std::string& out) {
  return {"/bin/sh", "-c", "exec ls -l /proc/self/fd/ > \"$1\"", "sh", out};
}

// Every descriptor beyond the standard streams is ls's own handle on the directory it lists.
void expect_only_standard_streams(const std::string& listing, const LeakyDescriptors& leaky) {
  std::set<int> numbers;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const std::size_t space = line.rfind(' ', arrow - 1);
    const int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
    numbers.insert(fd);
    if (fd > 2) {
      EXPECT_NE(line.find("/proc/"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(numbers, (std::set<int>{0, 1, 2, 3})) << listing;
  EXPECT_EQ(listing.find("marker"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(leaky.socket_name()), std::string::npos) << listing;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(Spawn, TheChildInheritsNoneOfOurDescriptors) {
  const TempDir dir;
  const LeakyDescriptors leaky(dir / "marker");
  ASSERT_TRUE(leaky.valid());

  const Result<pid_t> child = spawn_process(fd_listing_command(dir / "fds"));
  ASSERT_TRUE(child) << child.message();
  const int status = wait_for(*child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  expect_only_standard_streams(read_text(dir / "fds"), leaky);
}

TEST(Spawn, AMissingProgramIsTheOsError) {
  EXPECT_EQ(spawn_process({"/nonexistent/program"}).message(), "No such file or directory (os error 2)");
  EXPECT_EQ(spawn_process({"nesk-no-such-program-on-path"}).message(), "No such file or directory (os error 2)");
  EXPECT_EQ(spawn_detached({"/nonexistent/program"}).message(), "No such file or directory (os error 2)");
  EXPECT_EQ(spawn_process({"/bin/echo", std::string("a\0b", 3)}).message(), "Invalid argument (os error 22)");
}

TEST(Spawn, ADetachedChildRunsInItsOwnSessionAndIsReaped) {
  const TempDir dir;
  // The child writes its pid and session id, then ends.
  ASSERT_TRUE(spawn_detached({"/bin/sh", "-c", "echo $$ $(cut -d' ' -f6 /proc/$$/stat) > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"",
                              "sh", dir / "pid"}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(dir / "pid") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::istringstream ids(read_text(dir / "pid"));
  pid_t pid = 0;
  pid_t session = 0;
  ids >> pid >> session;
  ASSERT_GT(pid, 0);
  EXPECT_EQ(session, pid);

  // A zombie keeps its /proc entry until someone waits for it.
  const std::string entry = "/proc/" + std::to_string(pid);
  while (std::filesystem::exists(entry) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(entry)) << "the child was not reaped";
}

TEST(Restart, CapturesTheExecutableAndEveryArgument) {
  char program[] = "nesk-rovov";
  char option[] = "--flag";
  char* argv[] = {program, option, nullptr};
  const ProcessImage image = capture_process_image(2, argv);
  EXPECT_EQ(image.arguments, (std::vector<std::string>{"nesk-rovov", "--flag"}));
  EXPECT_EQ(image.executable, std::filesystem::read_symlink("/proc/self/exe").string());
}

TEST(Restart, TheNewImageKeepsOnlyTheStandardStreams) {
  const TempDir dir;
  const LeakyDescriptors leaky(dir / "marker");
  ASSERT_TRUE(leaky.valid());

  std::vector<std::string> arguments = fd_listing_command(dir / "fds");
  arguments.front() = "sh";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    host::ExecRestarter restarter(ProcessImage{"/bin/sh", arguments}, [&](auto then) {
      testing::write_text(dir / "cleaned-up", "yes");
      then({});
    });
    restarter.restart();
  }
  const int status = wait_for(child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_text(dir / "cleaned-up"), "yes");
  expect_only_standard_streams(read_text(dir / "fds"), leaky);
}

TEST(Restart, HandedOverVariablesReachOnlyTheNewImage) {
  const TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("NESK_TEST_KEPT", "kept", 1);
    ::setenv("NESK_TEST_REPLACED", "old", 1);
    const std::string script = "printf '%s|%s|%s' \"$NESK_TEST_KEPT\" \"$NESK_TEST_REPLACED\" \"$NESK_TEST_ADDED\" > " +
                               (dir / "seen");
    host::ExecRestarter restarter(ProcessImage{"/bin/sh", {"sh", "-c", script}}, [&](auto then) {
      // The clean-up answers later, from the event loop; the restart itself returns at once.
      then({"NESK_TEST_REPLACED=new", "NESK_TEST_ADDED=a=b"});
    });
    restarter.restart();
  }
  const int status = wait_for(child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_text(dir / "seen"), "kept|new|a=b");
}

TEST(Restart, TheNewEnvironmentReplacesVariablesByName) {
  char a[] = "A=1";
  char b[] = "AB=2";
  char c[] = "C=";
  char* current[] = {a, b, c, nullptr};
  EXPECT_EQ(environment_with(current, {"A=x", "D=4"}), (std::vector<std::string>{"AB=2", "C=", "A=x", "D=4"}));
  EXPECT_EQ(environment_with(current, {}), (std::vector<std::string>{"A=1", "AB=2", "C="}));
  EXPECT_EQ(std::string(a), "A=1");
}

TEST(Restart, ARestartWaitsForTheCleanUpToHandOver) {
  std::function<void(std::vector<std::string>)> pending;
  host::ExecRestarter restarter(ProcessImage{"/nonexistent", {"x"}}, [&](auto then) { pending = std::move(then); });
  restarter.restart();
  EXPECT_TRUE(static_cast<bool>(pending));
}

TEST(Restart, AFailedExecStillEndsTheProcess) {
  EXPECT_EXIT(restart_in_place(ProcessImage{"/nonexistent/nesk-rovov", {"nesk-rovov"}}),
              ::testing::ExitedWithCode(EXIT_FAILURE),
              "relaunch /nonexistent/nesk-rovov: No such file or directory \\(os error 2\\)");
}

}  // namespace
}  // namespace nesk::platform
