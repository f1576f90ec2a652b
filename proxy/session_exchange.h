#pragma once
// The Exchange handed to the forwarder, for either protocol: every call is carried over to the
// session's own loop, where the connection's state lives, so the forwarder may call from any
// thread. `id` tells the session which request (HTTP/1.1) or stream (HTTP/2) is meant.

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>

#include <cstdint>
#include <memory>

#include "proxy/exchange.h"

namespace nesk::proxy {

template <class Session>
class SessionExchange final : public Exchange {
 public:
  SessionExchange(std::shared_ptr<Session> session, std::uint64_t id, IncomingRequest request)
      : session_(std::move(session)), id_(id), request_(std::move(request)) {}

  ~SessionExchange() override {
    run([](Session& s, std::uint64_t id) { s.exchange_released(id); });
  }

  const IncomingRequest& request() const override { return request_; }

  boost::asio::io_context* loop() const override {
    auto executor = session_->executor();
    auto* io = executor.template target<boost::asio::io_context::executor_type>();
    return io ? &boost::asio::query(*io, boost::asio::execution::context) : nullptr;
  }

  void read_body(std::size_t limit, std::function<void(Result<std::string>)> done) override {
    run([limit, done = std::move(done)](Session& s, std::uint64_t id) mutable {
      s.exchange_read_body(id, limit, std::move(done));
    });
  }
  void send_head(int status, HeaderList headers) override {
    run([status, headers = std::move(headers)](Session& s, std::uint64_t id) mutable {
      s.exchange_send_head(id, status, std::move(headers));
    });
  }
  void send_body(std::string chunk, std::function<void()> ready) override {
    run([chunk = std::move(chunk), ready = std::move(ready)](Session& s, std::uint64_t id) mutable {
      s.exchange_send_body(id, std::move(chunk), std::move(ready));
    });
  }
  void finish() override {
    run([](Session& s, std::uint64_t id) { s.exchange_finish(id); });
  }
  void abort() override {
    run([](Session& s, std::uint64_t id) { s.exchange_abort(id); });
  }
  void on_cancel(std::function<void()> cancelled) override {
    run([cancelled = std::move(cancelled)](Session& s, std::uint64_t id) mutable {
      s.exchange_on_cancel(id, std::move(cancelled));
    });
  }

 private:
  template <class F>
  void run(F&& f) {
    // A call that throws (no memory for the answer) ends the session's connection; the forwarder
    // hears of it through on_cancel, as of any connection that goes away.
    auto call = [session = session_, id = id_, f = std::forward<F>(f)]() mutable {
      try {
        f(*session, id);
      } catch (...) {
        session->fail();
      }
    };
    // A forwarder that works on the session's own loop calls at once; the session's operations
    // never call back into the forwarder directly, so this cannot re-enter it.
    if constexpr (Session::kCallsInline) {
      boost::asio::dispatch(session_->executor(), std::move(call));
    } else {
      boost::asio::post(session_->executor(), std::move(call));
    }
  }

  std::shared_ptr<Session> session_;
  std::uint64_t id_;
  IncomingRequest request_;
};

}  // namespace nesk::proxy
