#include "proxy/forward/proxy_request.h"

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "proxy/forward/field_rules.h"
#include "proxy/header_util.h"
#include "proxy/forward/url.h"

namespace nesk::proxy {
namespace {

using forward::Hop;
using forward::UpstreamCall;
using forward::UpstreamClient;

// The forwarder's own answers: plain text, no trailing line end, no other field.
void send_own_answer(Exchange& exchange, int status, std::string text) {
  exchange.send_head(status, {{"Content-Type", "text/plain; charset=utf-8"}});
  exchange.send_body(std::move(text), [] {});
  exchange.finish();
}

// Carries one exchange from the body read through the upstream transfer to the page's answer.
class Forwarding final : public forward::TransferSink,
                         public std::enable_shared_from_this<Forwarding> {
 public:
  explicit Forwarding(std::weak_ptr<UpstreamClient> client) : client_(std::move(client)) {}

  void start(UpstreamClient& client, std::shared_ptr<Exchange> exchange,
             forward::UpstreamRequest request) {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    exchange_ = std::move(exchange);
    // Plain-http transfers run on the session's own loop, so the answer never changes threads.
    auto* loop = exchange_->loop();
    call_ = client.start(std::move(request), shared_from_this(), loop);
  }

  // The page went away: its upstream transfer stops at once.
  void cancel() {
    std::shared_ptr<UpstreamCall> call;
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
      call = std::move(call_);
    }
    // The client's threads, on which a transfer may run, live as long as the client.
    auto client = client_.lock();
    if (call && client) call->cancel_soon();
  }

  bool on_head(int status, HeaderList fields) override {
    try {
      auto page_fields = forward::page_answer_fields(std::move(fields));
      head_sent_ = true;
      exchange_->send_head(forward::page_status(status), std::move(page_fields));
      return true;
    } catch (const std::exception& error) {
      head_sent_ = false;
      send_own_answer(*exchange_, 500, error.what());
      return false;
    }
  }

  void on_body(std::string chunk, std::function<void()> ready) override {
    exchange_->send_body(std::move(chunk), std::move(ready));
  }

  void on_complete() override { exchange_->finish(); }

  void on_failure(std::string message) override {
    if (head_sent_) {
      exchange_->abort();
    } else {
      send_own_answer(*exchange_, 502, "upstream: " + message);
    }
  }

 private:
  std::shared_ptr<Exchange> exchange_;  // set once, before the transfer starts
  const std::weak_ptr<UpstreamClient> client_;
  std::mutex mutex_;
  bool cancelled_ = false;
  // Held until cancelled; the transfer lets go of this sink when it ends, so no cycle outlives it.
  std::shared_ptr<UpstreamCall> call_;
  bool head_sent_ = false;  // the client thread only
};

}  // namespace

std::string join_target(std::string_view upstream, std::string_view request_target) {
  while (!upstream.empty() && upstream.back() == '/') upstream.remove_suffix(1);
  std::string target(upstream);
  if (request_target.empty() || request_target.front() != '/') target += '/';
  target += request_target;
  return target;
}

void proxy_request(std::shared_ptr<const ProxyState> state, std::shared_ptr<Exchange> exchange) {
  const IncomingRequest& request = exchange->request();
  if (!valid_field_name(request.method)) {
    return send_own_answer(*exchange, 400, std::string(INVALID_METHOD_TEXT));
  }
  // A target that does not parse is reported only after the body was read: a body over the limit
  // gets its 400 first.
  auto joined = state->base.join(request.target);
  auto url = joined ? Result<forward::Url>(std::move(*joined))
                    : forward::parse_url(join_target(state->upstream, request.target));
  Hop hop{request.method, url ? std::move(*url) : forward::Url{},
          forward::upstream_request_fields(request.headers)};

  auto forwarding = std::make_shared<Forwarding>(state->client);
  exchange->on_cancel([weak = std::weak_ptr<Forwarding>(forwarding)] {
    if (auto forwarding = weak.lock()) forwarding->cancel();
  });
  std::optional<Error> url_error;
  if (!url) url_error = url.error();
  exchange->read_body(
      REQUEST_BODY_LIMIT,
      [state = std::move(state), exchange, forwarding = std::move(forwarding), hop = std::move(hop),
       url_error = std::move(url_error)](Result<std::string> body) mutable {
        if (!body) return send_own_answer(*exchange, 400, body.message());
        if (url_error) return send_own_answer(*exchange, 502, "upstream: " + url_error->message);
        std::shared_ptr<const std::string> bytes;
        if (!body->empty()) bytes = std::make_shared<const std::string>(std::move(*body));
        forwarding->start(*state->client, std::move(exchange), {std::move(hop), std::move(bytes)});
      });
}

Result<std::shared_ptr<const ProxyState>> make_proxy_state(std::string upstream,
                                                           forward::ClientOptions options) {
  auto client = forward::UpstreamClient::create(options);
  if (!client) return client.error();
  forward::UpstreamBase base(upstream);
  return std::make_shared<const ProxyState>(ProxyState{std::move(upstream), std::move(*client), std::move(base)});
}

}  // namespace nesk::proxy
