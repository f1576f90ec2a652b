#pragma once
// An Exchange that records what the forwarder does with it: the head, each body chunk, the end;
// it can hold the `ready` of a chunk to play a slow page, fire cancellation to play a page that
// goes away, and run out of memory when the forwarder hands it something.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "proxy/exchange.h"

namespace nesk::proxy::testing {

class FakeExchange final : public Exchange {
 public:
  explicit FakeExchange(IncomingRequest request, Result<std::string> body = std::string())
      : request_(std::move(request)), body_(std::move(body)) {}

  const IncomingRequest& request() const override { return request_; }

  void read_body(std::size_t limit, std::function<void(Result<std::string>)> done) override {
    {
      std::lock_guard lock(mutex_);
      body_limit_seen = limit;
      if (defer_read_) {
        read_done_ = std::move(done);
        return;
      }
    }
    deliver_body(limit, std::move(done));
  }

  void send_head(int status_code, HeaderList fields) override {
    std::lock_guard lock(mutex_);
    if (std::exchange(fail_head_, false)) throw std::bad_alloc();
    ++heads;
    status = status_code;
    headers = std::move(fields);
    changed_.notify_all();
  }

  void send_body(std::string chunk, std::function<void()> ready) override {
    std::function<void()> run_now;
    {
      std::lock_guard lock(mutex_);
      if (std::exchange(fail_body_, false)) throw std::bad_alloc();
      if (held_ready_) ++overlapping_chunks;  // a chunk before the previous one was taken
      if (count_only_) {
        for (std::size_t i = 0; i < chunk.size(); ++i) {
          if (chunk[i] != expected_byte_(counted + i)) ++mismatches;
        }
        counted += chunk.size();
      } else {
        body += chunk;
      }
      largest_chunk = std::max(largest_chunk, chunk.size());
      ++chunks;
      if (hold_) {
        held_ready_ = std::move(ready);
      } else {
        run_now = std::move(ready);
      }
      changed_.notify_all();
    }
    if (run_now) run_now();
  }

  void finish() override { end(finished); }
  void abort() override {
    {
      std::lock_guard lock(mutex_);
      if (std::exchange(fail_abort_, false)) throw std::bad_alloc();
    }
    end(aborted);
  }

  void on_cancel(std::function<void()> cancelled) override {
    std::lock_guard lock(mutex_);
    cancel_ = std::move(cancelled);
  }

  // The test's side.
  // Large bodies are checked against `expected_byte` (the byte at each offset) and counted, not kept.
  void count_only(std::function<char(std::size_t)> expected_byte) {
    count_only_ = true;
    expected_byte_ = std::move(expected_byte);
  }
  // The body read completes only when complete_read() is called.
  void defer_read() { defer_read_ = true; }
  void complete_read() {
    std::function<void(Result<std::string>)> done;
    {
      std::lock_guard lock(mutex_);
      done = std::move(read_done_);
    }
    if (done) deliver_body(body_limit_seen, std::move(done));
  }
  // The next head, body chunk or cut-off fails for want of memory, once.
  void fail_next(bool head, bool body, bool abort = false) {
    std::lock_guard lock(mutex_);
    fail_head_ = head;
    fail_body_ = body;
    fail_abort_ = abort;
  }
  void hold_ready(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  // Runs the held `ready`, as a page that has taken the chunk.
  void release_ready() {
    std::function<void()> ready;
    {
      std::lock_guard lock(mutex_);
      ready = std::move(held_ready_);
      held_ready_ = nullptr;
    }
    if (ready) ready();
  }
  // Waits for a held `ready` and runs it; false once the answer has ended or nothing came.
  bool release_next_ready(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (!wait(timeout, [&] { return static_cast<bool>(held_ready_) || finished || aborted; })) return false;
    release_ready();
    std::lock_guard lock(mutex_);
    return !finished && !aborted;
  }
  void fire_cancel() {
    std::function<void()> cancel;
    {
      std::lock_guard lock(mutex_);
      cancel = cancel_;
    }
    if (cancel) cancel();
  }
  bool wait_end(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait(timeout, [&] { return finished || aborted; });
  }
  bool wait_body_size(std::size_t size, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait(timeout, [&] { return body.size() >= size; });
  }
  bool wait_chunks(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait(timeout, [&] { return chunks >= count; });
  }
  bool wait_head(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return wait(timeout, [&] { return heads > 0; });
  }
  bool has_held_ready() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(held_ready_);
  }
  // The value of the answer's field `name` (exact case), or "<none>".
  std::string header(const std::string& name) {
    std::lock_guard lock(mutex_);
    for (const auto& [key, value] : headers) {
      if (key == name) return value;
    }
    return "<none>";
  }
  template <class F>
  auto locked(F f) {
    std::lock_guard lock(mutex_);
    return f();
  }

  // What the forwarder did; read after wait_end(), or through locked().
  int heads = 0;
  int status = 0;
  HeaderList headers;
  std::string body;
  int chunks = 0;
  std::size_t counted = 0;
  std::size_t mismatches = 0;
  std::size_t largest_chunk = 0;
  int overlapping_chunks = 0;
  bool finished = false;
  bool aborted = false;
  int ends = 0;
  std::size_t body_limit_seen = 0;

 private:
  void deliver_body(std::size_t limit, std::function<void(Result<std::string>)> done) {
    if (body_ && body_->size() > limit) return done(make_error("length limit exceeded"));
    done(body_);
  }
  void end(bool& flag) {
    std::lock_guard lock(mutex_);
    flag = true;
    ++ends;
    changed_.notify_all();
  }
  template <class Pred>
  bool wait(std::chrono::milliseconds timeout, Pred pred) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, pred);
  }

  IncomingRequest request_;
  Result<std::string> body_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  bool fail_head_ = false;
  bool fail_body_ = false;
  bool fail_abort_ = false;
  bool count_only_ = false;
  std::function<char(std::size_t)> expected_byte_;
  bool defer_read_ = false;
  std::function<void(Result<std::string>)> read_done_;
  std::function<void()> held_ready_;
  std::function<void()> cancel_;
};

}  // namespace nesk::proxy::testing
