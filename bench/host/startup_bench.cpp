// Start-up time and idle memory of the desktop program:
//   nesk-startup-bench <path to nesk-rovov> [runs] [idle seconds]
// Each run starts the program with a fresh UI directory and fresh per-user directories, and times
// from just before the start to the moment the local server opens index.html for the page's first
// request (seen through inotify, so the program is not changed for it). After the idle time it reads
// the resident memory of the program and of the web view's processes, then ends the program.
// Needs a display (run it under xvfb-run) and a free port 1420.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Memory {
  long program_rss_kib = 0;
  long program_anon_kib = 0;  // the program's own memory, without the pages of shared libraries
  long total_rss_kib = 0;
  long total_pss_kib = 0;
  int processes = 0;
};

long field_kib(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + name.size());
  }
  return 0;
}

int parent_of(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string state;
  int parent = -1;
  rest >> state >> parent;
  return parent;
}

// The program and every process it started, however deep.
std::vector<int> process_tree(int root) {
  std::vector<int> tree{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const int pid = std::stoi(name);
      if (std::find(tree.begin(), tree.end(), pid) != tree.end()) continue;
      if (std::find(tree.begin(), tree.end(), parent_of(name)) != tree.end()) {
        tree.push_back(pid);
        grew = true;
      }
    }
  }
  return tree;
}

Memory measure(int pid) {
  Memory memory;
  for (int member : process_tree(pid)) {
    const std::string dir = "/proc/" + std::to_string(member);
    const long rss = field_kib(dir + "/status", "VmRSS:");
    if (member == pid) {
      memory.program_rss_kib = rss;
      memory.program_anon_kib = field_kib(dir + "/status", "RssAnon:");
    }
    memory.total_rss_kib += rss;
    memory.total_pss_kib += field_kib(dir + "/smaps_rollup", "Pss:");
    ++memory.processes;
  }
  return memory;
}

struct Run {
  double first_request_ms = -1;
  Memory memory;
};

Run run_once(const std::string& program, int idle_seconds) {
  char pattern[] = "/tmp/nesk-startup-bench-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  fs::create_directories(dir / "ui");
  std::ofstream(dir / "ui" / "index.html") << "<!doctype html><title>bench</title><p>idle</p>\n";

  const int watch = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watch, (dir / "ui" / "index.html").c_str(), IN_OPEN);

  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) env_text.emplace_back(*entry);
  env_text.push_back("NESK_UI_DIR=" + (dir / "ui").string());
  env_text.push_back("NESK_SERVER_URL=http://127.0.0.1:9");
  env_text.push_back("XDG_CONFIG_HOME=" + (dir / "config").string());
  env_text.push_back("XDG_DATA_HOME=" + (dir / "data").string());
  env_text.push_back("XDG_CACHE_HOME=" + (dir / "cache").string());
  std::vector<char*> env;
  for (std::string& text : env_text) env.push_back(text.data());
  env.push_back(nullptr);
  std::string argv0 = program;
  char* argv[] = {argv0.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  Run run;
  pid_t pid = 0;
  const Clock::time_point start = Clock::now();
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  pollfd ready{watch, POLLIN, 0};
  if (poll(&ready, 1, 30000) == 1) {
    run.first_request_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  run.memory = measure(pid);

  const std::vector<int> tree = process_tree(pid);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  posix_spawn_file_actions_destroy(&actions);
  close(watch);
  // The web view's processes end once the program has gone and may still write to its data folders
  // until then; the next run also needs the port.
  const auto gone = [&tree] {
    return std::all_of(tree.begin() + 1, tree.end(), [](int member) { return kill(member, 0) != 0; });
  };
  for (int wait = 0; wait < 100 && !gone(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <nesk-rovov> [runs] [idle seconds]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const int idle = argc > 3 ? std::atoi(argv[3]) : 5;
  std::vector<double> times;
  Memory last;
  for (int i = 0; i < runs; ++i) {
    const Run run = run_once(argv[1], idle);
    if (run.first_request_ms < 0) {
      std::fprintf(stderr, "run %d: the page's first request never reached the local server\n", i + 1);
      return 1;
    }
    std::printf("run %d: first request after %.1f ms; program %ld KiB resident (%ld KiB anonymous); %d processes "
                "%ld KiB resident, %ld KiB proportional\n",
                i + 1, run.first_request_ms, run.memory.program_rss_kib, run.memory.program_anon_kib,
                run.memory.processes, run.memory.total_rss_kib, run.memory.total_pss_kib);
    times.push_back(run.first_request_ms);
    last = run.memory;
  }
  std::sort(times.begin(), times.end());
  std::printf("process start to first request at the local server: median %.1f ms, min %.1f ms, max %.1f ms (%d runs)\n",
              times[times.size() / 2], times.front(), times.back(), runs);
  std::printf("idle after %d s: program %.1f MiB resident (%.1f MiB anonymous); with the web view's processes "
              "%.1f MiB resident, %.1f MiB proportional (%d processes)\n",
              idle, last.program_rss_kib / 1024.0, last.program_anon_kib / 1024.0, last.total_rss_kib / 1024.0,
              last.total_pss_kib / 1024.0, last.processes);
  return 0;
}
