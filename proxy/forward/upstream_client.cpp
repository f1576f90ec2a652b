#include "proxy/forward/upstream_client.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "proxy/forward/curl_loop.h"
#include "proxy/forward/transfer.h"

namespace nesk::proxy::forward {
namespace {

// Easy handles are kept for the next transfers rather than set up afresh each time.
constexpr std::size_t kSpareHandles = 64;

}  // namespace

class UpstreamClient::Engine final : public TransferHost {
 public:
  Engine(ClientOptions options, std::unique_ptr<CurlLoop> loop)
      : options_(options), loop_(std::move(loop)) {
    spare_.reserve(kSpareHandles);  // releasing a handle never allocates
  }

  ~Engine() {
    std::vector<std::shared_ptr<Transfer>> left;
    for (auto& [raw, transfer] : active_) left.push_back(transfer);
    for (auto& transfer : left) transfer->cancel();
    for (CURL* easy : spare_) curl_easy_cleanup(easy);
  }

  void run() {
    loop_->run([this](CURL* easy, CURLcode result) { on_done(easy, result); },
               [this](CURL* easy, const std::string& reason) { on_broken(easy, reason); },
               [this](Clock::time_point now) { return on_tick(now); });
  }

  void stop() { loop_->stop(); }

  void post(Mailbox::Task task) { loop_->mailbox()->post(std::move(task)); }

  void begin(const std::shared_ptr<Transfer>& transfer) {
    transfer->guarded([&] {
      active_.emplace(transfer.get(), transfer);
      transfer->begin(*this);
    });
  }

  CURLM* multi() override { return loop_->multi(); }
  const ClientOptions& options() const override { return options_; }
  const std::shared_ptr<Mailbox>& mailbox() const { return loop_->mailbox(); }

  CURL* acquire_easy() override {
    if (spare_.empty()) return curl_easy_init();
    CURL* easy = spare_.back();
    spare_.pop_back();
    return easy;
  }

  void adopt_sockets(CURL* easy) override { loop_->adopt_sockets(easy); }

  void release_easy(CURL* easy) override {
    curl_multi_remove_handle(loop_->multi(), easy);
    // A spare handle keeps no pointer into the transfer that used it.
    curl_easy_reset(easy);
    if (spare_.size() < kSpareHandles) {
      spare_.push_back(easy);
    } else {
      curl_easy_cleanup(easy);
    }
  }

  void tick_by(Clock::time_point at) override { loop_->tick_by(at); }
  void forget(Transfer& transfer) override { active_.erase(&transfer); }

 private:
  std::shared_ptr<Transfer> transfer_of(CURL* easy) {
    void* raw = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    auto found = active_.find(static_cast<Transfer*>(raw));
    return found == active_.end() ? nullptr : found->second;
  }

  void on_done(CURL* easy, CURLcode result) {
    if (auto transfer = transfer_of(easy)) transfer->guarded([&] { transfer->done(result); });
  }

  // The loop could not watch one of the transfer's sockets: it would wait for its deadline.
  void on_broken(CURL* easy, const std::string& reason) {
    if (auto transfer = transfer_of(easy)) transfer->guarded([&] { transfer->fail(reason); });
  }

  std::optional<Clock::time_point> on_tick(Clock::time_point now) {
    std::vector<std::shared_ptr<Transfer>> expired;
    std::optional<Clock::time_point> next;
    for (auto& [raw, transfer] : active_) {
      auto due = transfer->deadline();
      if (due <= now) {
        expired.push_back(transfer);
      } else if (!next || due < *next) {
        next = due;
      }
    }
    for (auto& transfer : expired) transfer->guarded([&] { transfer->expire(); });
    return next;
  }

  const ClientOptions options_;
  const std::unique_ptr<CurlLoop> loop_;
  std::unordered_map<Transfer*, std::shared_ptr<Transfer>> active_;
  std::vector<CURL*> spare_;
};

unsigned default_client_threads() {
  return std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u);
}

Result<std::shared_ptr<UpstreamClient>> UpstreamClient::create(ClientOptions options) {
  std::shared_ptr<UpstreamClient> client(new UpstreamClient);
  for (unsigned i = 0; i < std::max(options.threads, 1u); ++i) {
    auto loop = CurlLoop::create();
    if (!loop) return loop.error();
    client->engines_.push_back(std::make_unique<Engine>(options, std::move(*loop)));
  }
  // Stopping the engines ends the threads started so far if a later one cannot start.
  for (auto& engine : client->engines_) {
    try {
      client->threads_.emplace_back([engine = engine.get()] { engine->run(); });
    } catch (const std::system_error& error) {
      return make_error(std::string("cannot start a client thread: ") + error.what());
    }
    pthread_setname_np(client->threads_.back().native_handle(), "nesk-upstream");
  }
  return client;
}

UpstreamClient::~UpstreamClient() {
  for (auto& engine : engines_) engine->stop();
  for (auto& thread : threads_) thread.join();
}

std::shared_ptr<Transfer> UpstreamClient::start(UpstreamRequest request,
                                                std::shared_ptr<TransferSink> sink) {
  // Transfers are spread over the client threads in turn.
  auto& engine = *engines_[next_engine_.fetch_add(1, std::memory_order_relaxed) % engines_.size()];
  auto transfer = std::make_shared<Transfer>(std::move(request), std::move(sink), Clock::now(),
                                             engine.mailbox());
  engine.post([engine = &engine, transfer] { engine->begin(transfer); });
  return transfer;
}

void UpstreamClient::cancel(std::shared_ptr<Transfer> transfer) {
  const auto& mailbox = transfer->mailbox();
  mailbox->post([transfer = std::move(transfer)] { transfer->cancel(); });
}

}  // namespace nesk::proxy::forward
