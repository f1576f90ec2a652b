#pragma once
// A local server on an ephemeral loopback port with a temporary UI directory and a scripted,
// recording forwarder, for tests.

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "proxy/exchange.h"
#include "proxy/local_server.h"
#include "proxy/runtime.h"

namespace nesk::proxy::test {

// A directory under the system's temporary directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  // Writes `content` to `relative` (parents created).
  void write(const std::filesystem::path& relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// What the recording forwarder saw of one exchange.
struct Forwarded {
  IncomingRequest request;
  bool body_read = false;  // the whole body arrived within the limit
  std::string body;
};

// Stands in for the request forwarder. By default it behaves like it: reads the body (10 MiB), then
// answers 200 "forwarded" (or 400 with the read failure's text); tests may script other behaviour.
class Recorder {
 public:
  using Behaviour = std::function<void(std::shared_ptr<Exchange>, Recorder&)>;

  ForwardHandler handler();
  void set_behaviour(Behaviour behaviour);

  int calls() const { return calls_.load(); }
  std::vector<Forwarded> forwarded() const;
  void record(Forwarded forwarded);
  // Keeps an exchange alive for the rest of the test (for exchanges left unanswered).
  void hold(std::shared_ptr<Exchange> exchange);
  void release_held();

  static void default_behaviour(std::shared_ptr<Exchange> exchange, Recorder& recorder);

 private:
  std::atomic<int> calls_{0};
  mutable std::mutex mutex_;
  std::vector<Forwarded> forwarded_;
  std::vector<std::shared_ptr<Exchange>> held_;
  Behaviour behaviour_ = &Recorder::default_behaviour;
};

class TestServer {
 public:
  // `ui_dir` is served as given (it may be relative or missing).
  explicit TestServer(std::filesystem::path ui_dir, ServerLimits limits = {});
  ~TestServer();

  std::uint16_t port() const { return server_->port(); }
  std::string authority() const { return "127.0.0.1:" + std::to_string(port()); }
  Recorder& recorder() { return recorder_; }
  BufferGauge& gauge() { return server_->buffered(); }

 private:
  Runtime runtime_{2};
  Recorder recorder_;
  std::unique_ptr<LocalServer> server_;
};

// Everything written to `file` so far (a temporary file standing in for a standard stream).
std::string file_text(std::FILE* file);

// Waits (bounded) until `condition` holds; false when it never did.
bool eventually(const std::function<bool()>& condition, int timeout_ms = 5000);

}  // namespace nesk::proxy::test
