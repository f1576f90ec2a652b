#pragma once
// One forwarded request to a plain-http upstream, run on one event loop (the page's session's own,
// so no request crosses threads): a pooled keep-alive connection or a new one, the request written
// in one go, the answer's head read and checked for redirects, the body handed to the sink piece by
// piece with back-pressure, and the connection given back to the loop's pool when the answer ends
// cleanly. A redirect to https goes on through the libcurl client.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proxy/forward/chunked_body.h"
#include "proxy/forward/plain_pool.h"
#include "proxy/forward/response_head.h"
#include "proxy/forward/upstream_client.h"

namespace nesk::proxy::forward {

// What every plain transfer of one client shares.
struct PlainSetup {
  ClientOptions options;
  std::shared_ptr<PoolBudget> budget;
  std::uint64_t client_id = 0;
  std::weak_ptr<UpstreamClient> client;  // carries redirects that leave plain http
  bool via_proxy = false;                // the environment named a proxy when the client was built
};

class PlainTransfer final : public UpstreamCall, public std::enable_shared_from_this<PlainTransfer> {
 public:
  PlainTransfer(boost::asio::io_context& io, std::shared_ptr<const PlainSetup> setup,
                UpstreamRequest request, std::shared_ptr<TransferSink> sink);

  void start();                 // on the loop
  void cancel_soon() override;  // any thread

 private:
  enum class Phase { Head, Draining, Streaming, Ended };
  enum class Framing { None, Length, Chunked, UntilClose };

  template <class Step>
  void guarded(Step&& step) noexcept;

  void begin_hop();
  void connect();
  void connect_to(std::vector<boost::asio::ip::tcp::endpoint> endpoints, std::size_t index,
                  std::string last_error);
  void write_request();
  void read();
  void make_room();
  void return_buffer();
  void on_read(const boost::system::error_code& ec, std::size_t n);
  void parse_head();
  void on_head();
  bool decide_framing();
  void take_body();
  void body_bytes(std::string_view bytes);
  void body_ended();
  void continue_reading();
  void connection_failed(const boost::system::error_code& ec, const char* what);
  bool retry_on_fresh_connection();
  void send_chunk(std::string chunk);
  void on_page_ready();
  void follow_redirect();
  void arm_timer();
  void on_timer();
  std::chrono::steady_clock::time_point deadline() const;
  void release_connection(bool reusable);
  void complete();
  void fail(std::string message);
  void end();

  boost::asio::io_context& io_;
  const std::shared_ptr<const PlainSetup> setup_;
  std::shared_ptr<TransferSink> sink_;
  const std::shared_ptr<const std::string> body_;
  const std::chrono::steady_clock::time_point started_;
  Hop hop_;
  std::optional<Hop> next_;
  int redirects_ = 0;
  Phase phase_ = Phase::Head;

  std::string pool_key_;
  std::shared_ptr<PlainConnection> connection_;
  bool reused_ = false;   // the connection came from the pool
  bool retried_ = false;  // a reused connection failed before any answer and a new one was tried
  std::optional<boost::asio::ip::tcp::resolver> resolver_;
  std::string request_head_;

  std::unique_ptr<char[]> in_;  // bytes read and not yet taken, from the loop's spare buffers
  std::size_t in_size_ = 0;
  std::size_t in_start_ = 0;
  std::size_t in_used_ = 0;
  std::size_t head_bytes_ = 0;
  std::size_t head_scanned_ = 0;
  bool received_ = false;  // any byte of an answer arrived on this connection
  bool reading_ = false;
  ResponseHead head_;
  bool http10_ = false;
  bool close_after_ = false;
  Framing framing_ = Framing::None;
  std::uint64_t body_left_ = 0;
  ChunkedBody chunked_;
  std::size_t drained_ = 0;

  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point timer_at_{};
  std::chrono::steady_clock::time_point last_data_{};
  bool in_flight_ = false;  // the page has a chunk whose `ready` has not run yet
  bool upstream_done_ = false;
  std::string held_;
  std::shared_ptr<UpstreamCall> delegate_;  // the libcurl transfer that took over after a redirect
  std::atomic<bool> ended_{false};
};

}  // namespace nesk::proxy::forward
