#include "test_server.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <thread>

namespace nesk::proxy::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nesk-proxy-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so pattern then names the created directory; on failure
  // the constructor throws instead of leaving path_ empty.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::filesystem::path& relative, std::string_view content) const {
  const auto full = path_ / relative;
  std::filesystem::create_directories(full.parent_path());
  // Binary mode keeps bytes such as \0 and \r\n exactly as given.
  std::ofstream(full, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

ForwardHandler Recorder::handler() {
  return [this](std::shared_ptr<Exchange> exchange) {
    // Counted before the behaviour runs, so calls() also sees exchanges that are held and never
    // answered.
    ++calls_;
    Behaviour behaviour;
    {
      // The behaviour is copied under the lock and run outside it, so a behaviour that calls hold,
      // record or set_behaviour does not block on the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      behaviour = behaviour_;
    }
    behaviour(std::move(exchange), *this);
  };
}

void Recorder::set_behaviour(Behaviour behaviour) {
  std::lock_guard lock(mutex_);
  behaviour_ = std::move(behaviour);
}

std::vector<Forwarded> Recorder::forwarded() const {
  std::lock_guard lock(mutex_);
  return forwarded_;
}

void Recorder::record(Forwarded forwarded) {
  std::lock_guard lock(mutex_);
  forwarded_.push_back(std::move(forwarded));
}

void Recorder::hold(std::shared_ptr<Exchange> exchange) {
  std::lock_guard lock(mutex_);
  held_.push_back(std::move(exchange));
}

void Recorder::release_held() {
  std::vector<std::shared_ptr<Exchange>> held;
  {
    std::lock_guard lock(mutex_);
    // The exchanges are swapped out under the lock and dropped when `held` leaves scope, after the
    // lock is released, so their destruction never runs while the mutex is held.
    held.swap(held_);
  }
}

void Recorder::default_behaviour(std::shared_ptr<Exchange> exchange, Recorder& recorder) {
  // The callback captures `exchange` so it stays alive until the body has been read; bodies over
  // 10 MiB arrive as a failure.
  exchange->read_body(10 * 1024 * 1024, [exchange, &recorder](Result<std::string> body) {
    // A failed read is recorded with body_read false and answered 400 with the failure's own text.
    if (!body) {
      recorder.record(Forwarded{exchange->request(), false, {}});
      exchange->send_head(400, {{"Content-Type", "text/plain; charset=utf-8"}});
      exchange->send_body(body.message(), [] {});
      exchange->finish();
      return;
    }
    recorder.record(Forwarded{exchange->request(), true, *body});
    // For a POST to /api/x the body is "forwarded POST /api/x", sent with its exact
    // Content-Length.
    const std::string text = "forwarded " + exchange->request().method + " " + exchange->request().target;
    exchange->send_head(200, {{"Content-Type", "text/plain; charset=utf-8"},
                              {"Content-Length", std::to_string(text.size())}});
    exchange->send_body(text, [] {});
    exchange->finish();
  });
}

TestServer::TestServer(std::filesystem::path ui_dir, ServerLimits limits) {
  Router router(StaticFiles(ui_dir), recorder_.handler());
  auto server = LocalServer::bind(runtime_, {boost::asio::ip::make_address("127.0.0.1"), 0},
                                  std::move(router), limits);
  if (!server) throw std::runtime_error(server.message());
  server_ = std::move(*server);
  // The OS picks the port because 0 was requested; port() reads the actual one from the bound
  // server.
  server_->serve();
}

TestServer::~TestServer() {
  recorder_.release_held();
  server_.reset();
  runtime_.shutdown();
}

std::string file_text(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, n);
  return text;
}

// Polls every 2 ms; one last check after the deadline counts a condition that became true right at
// the end.
bool eventually(const std::function<bool()>& condition, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

}  // namespace nesk::proxy::test
