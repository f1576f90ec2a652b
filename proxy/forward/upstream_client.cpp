/*
 * Sends each upstream request down one of two roads: plain http with no proxy configured goes to a
 * PlainTransfer, on the caller's event loop or on the client's own loops, which start at first
 * use. Everything else goes to an Engine, and each Engine runs a CurlLoop on a thread of its own.
 * An Engine keeps its active transfers keyed by raw pointer and finds them again through an easy
 * handle's private data. It also reuses easy handles and ends overdue transfers on each loop tick.
 * Destruction stops the own loops, then the engines, then joins the engine threads.
 */
#include "proxy/forward/upstream_client.h"

#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "proxy/forward/curl_loop.h"
#include "proxy/forward/plain_transfer.h"
#include "proxy/forward/transfer.h"
#include "proxy/run_loop.h"

namespace nesk::proxy::forward {
namespace {

// Easy handles are kept for the next transfers rather than set up afresh each time.
constexpr std::size_t kSpareHandles = 64;

// Tells the pools of different clients apart on a loop they share.
std::atomic<std::uint64_t> next_client_id{1};

bool env_set(const char* name) {
  // A variable set to an empty text counts as unset.
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

// When any of these is set, via_proxy is true and plain-http requests go through curl as well.
bool proxy_configured() { return env_set("http_proxy") || env_set("all_proxy") || env_set("ALL_PROXY"); }

// Event loops of the client's own, started at the first plain-http request that comes without one.
class UpstreamClient::OwnLoops {
 public:
  explicit OwnLoops(unsigned count) {
    for (unsigned i = 0; i < count; ++i) contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    // The work guards keep each run from returning while its context has nothing to do, so only
    // stop() ends the threads.
    for (auto& context : contexts_) guards_.emplace_back(context->get_executor());
    for (auto& context : contexts_) {
      threads_.emplace_back([context = context.get()] { run_loop(*context, "upstream client"); });
      pthread_setname_np(threads_.back().native_handle(), "nesk-upstream");
    }
  }
  ~OwnLoops() {
    for (auto& context : contexts_) context->stop();
    for (auto& thread : threads_) thread.join();
  }
  // Round-robin: with 3 contexts, counter values 0, 1, 2, 3 pick contexts 0, 1, 2, 0.
  boost::asio::io_context& next() {
    return *contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
  }

 private:
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

class UpstreamClient::Engine final : public TransferHost {
 public:
  Engine(ClientOptions options, std::unique_ptr<CurlLoop> loop)
      : options_(options), loop_(std::move(loop)) {
    // Because of this reserve, push_back in release_easy never reallocates while fewer than
    // kSpareHandles handles are kept.
    spare_.reserve(kSpareHandles);  // releasing a handle never allocates
  }

  ~Engine() {
    // The transfers are copied out first, so a cancel that erases from active_ cannot invalidate
    // the loop.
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
    // The transfer is registered before begin, so the done and broken callbacks can find it by its
    // handle. If either step throws, guarded ends the transfer.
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
    // The handle leaves the multi handle before the reset. Past kSpareHandles spares, it is freed
    // instead of kept.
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
    // The pointer is looked up in active_ rather than used directly, so a handle whose transfer
    // has been forgotten yields null.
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
    // Overdue transfers are collected first and expired after the loop, because expiring one can
    // erase it from active_. Example: now 10, deadlines 5, 12, 15 expire the first and return 12.
    // With no transfers left, the result is none.
    std::vector<std::shared_ptr<Transfer>> expired;
    std::optional<Clock::time_point> next;
    try {
      for (auto& [raw, transfer] : active_) {
        auto due = transfer->deadline();
        if (due <= now) {
          expired.push_back(transfer);
        } else if (!next || due < *next) {
          next = due;
        }
      }
    } catch (const std::exception&) {
      // No memory to list them: the loop and its transfers go on, and the deadlines are looked at
      // again in a moment.
      return now + std::chrono::milliseconds(100);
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
  // A quarter of the cores, kept between 1 and 4: 8 cores give 2, 32 give 4, and an unknown count
  // (0) gives 1.
  return std::clamp(std::thread::hardware_concurrency() / 4, 1u, 4u);
}

Result<std::shared_ptr<UpstreamClient>> UpstreamClient::create(ClientOptions options) {
  std::shared_ptr<UpstreamClient> client(new UpstreamClient);
  // One engine per thread, with at least one. A loop that cannot be created returns the error
  // before any thread starts.
  for (unsigned i = 0; i < std::max(options.threads, 1u); ++i) {
    auto loop = CurlLoop::create(static_cast<long>(options.max_idle_connections));
    if (!loop) return loop.error();
    client->engines_.push_back(std::make_unique<Engine>(options, std::move(*loop)));
  }
  // All plain transfers of this client share one idle-connection budget and one client id from the
  // global counter.
  client->plain_ = std::make_shared<const PlainSetup>(PlainSetup{
      options,
      std::make_shared<PoolBudget>(PoolLimits{options.max_idle_connections, options.pool_idle_timeout}),
      next_client_id.fetch_add(1, std::memory_order_relaxed), client, proxy_configured()});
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
  // The own loops go first; after that, each engine is stopped and its thread joined.
  own_loops_.reset();
  for (auto& engine : engines_) engine->stop();
  for (auto& thread : threads_) thread.join();
}

boost::asio::io_context& UpstreamClient::own_loop() {
  // call_once makes concurrent first requests start a single set of loops.
  std::call_once(own_loops_started_, [this] { own_loops_ = std::make_unique<OwnLoops>(std::max(plain_->options.threads, 1u)); });
  return own_loops_->next();
}

std::shared_ptr<UpstreamCall> UpstreamClient::start(UpstreamRequest request, std::shared_ptr<TransferSink> sink,
                                                    boost::asio::io_context* loop) {
  // https, and any request while a proxy is configured, goes to curl.
  if (request.hop.url.scheme == "http" && !plain_->via_proxy) {
    boost::asio::io_context& io = loop ? *loop : own_loop();
    auto transfer = std::make_shared<PlainTransfer>(io, plain_, std::move(request), std::move(sink));
    if (loop) {
      transfer->start();  // the caller is on that loop
    } else {
      boost::asio::post(io, [transfer] { transfer->start(); });
    }
    return transfer;
  }
  // A fresh chain starts its clock now and has no redirects yet.
  return continue_with_curl(std::move(request), std::move(sink), Clock::now(), 0);
}

std::shared_ptr<UpstreamCall> UpstreamClient::continue_with_curl(UpstreamRequest request,
                                                                 std::shared_ptr<TransferSink> sink,
                                                                 Clock::time_point started, int redirects) {
  // Transfers are spread over the client threads in turn.
  auto& engine = *engines_[next_engine_.fetch_add(1, std::memory_order_relaxed) % engines_.size()];
  // The start time and redirect count are taken as given, so a continued chain keeps its deadline
  // and count.
  auto transfer = std::make_shared<Transfer>(std::move(request), std::move(sink), started, engine.mailbox(), redirects);
  // begin runs on the engine's own thread, through its mailbox.
  engine.post([engine = &engine, transfer] { engine->begin(transfer); });
  return transfer;
}

// A relaxed load, so the count is a snapshot that other threads may be changing.
std::size_t UpstreamClient::idle_connections() const { return plain_->budget->idle.load(std::memory_order_relaxed); }

}  // namespace nesk::proxy::forward
