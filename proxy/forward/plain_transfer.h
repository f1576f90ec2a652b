#pragma once
// The plain-http road of a forwarded request, run on one event loop (the page's session's own, so
// no request crosses threads): a pooled keep-alive connection or a new one, the request written in
// one go, the answer read with the answer reader, and the connection given back to the loop's pool
// when the answer ends cleanly. A redirect that leaves plain http goes on through the libcurl road.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "proxy/forward/answer_reader.h"
#include "proxy/forward/plain_pool.h"
#include "proxy/forward/transfer.h"

namespace nesk::proxy::forward {

// What every plain transfer of one client shares.
struct PlainSetup {
  ClientOptions options;
  std::shared_ptr<PoolBudget> budget;
  std::uint64_t client_id = 0;
  std::weak_ptr<UpstreamClient> client;  // carries redirects that leave plain http
  bool via_proxy = false;                // the environment named a proxy when the client was built
};

class PlainTransfer final : public Transfer {
 public:
  PlainTransfer(boost::asio::io_context& io, std::shared_ptr<const PlainSetup> setup,
                UpstreamRequest request, std::shared_ptr<TransferSink> sink);

  void start();  // on the loop

 private:
  // The road, for Transfer: a connection from this loop's pool.
  void send_hop() override;
  void resume() override;
  void stop_road() override;
  void post(std::function<void()> step) override;
  void deadline_moved() override;
  bool carries(const Hop& hop) const override;
  std::shared_ptr<UpstreamCall> hand_over(UpstreamRequest request, std::shared_ptr<TransferSink> sink,
                                          Clock::time_point started, int redirects) override;

  void connect();
  void connect_to(std::vector<boost::asio::ip::tcp::endpoint> endpoints, std::size_t index,
                  std::string last_error);
  void write_request();
  void read();
  void make_room();
  void return_buffer();
  void on_read(const boost::system::error_code& ec, std::size_t n);
  AnswerReader::State take_answer();
  void answer_over(AnswerReader::State state);
  void connection_failed(const boost::system::error_code& ec, const char* what);
  bool retry_on_fresh_connection();
  void arm_timer();
  void on_timer();
  void release_connection(bool reusable);

  boost::asio::io_context& io_;
  const std::shared_ptr<const PlainSetup> setup_;

  std::string pool_key_;
  std::shared_ptr<PlainConnection> connection_;
  bool reused_ = false;   // the connection came from the pool
  bool retried_ = false;  // a reused connection failed before any answer and a new one was tried
  std::size_t written_ = 0;  // bytes of the request written to the connection
  std::optional<boost::asio::ip::tcp::resolver> resolver_;
  std::string request_head_;

  std::unique_ptr<char[]> in_;  // bytes read and not yet taken, from the loop's spare buffers
  std::size_t in_size_ = 0;
  std::size_t in_start_ = 0;
  std::size_t in_used_ = 0;
  bool reading_ = false;
  std::optional<AnswerReader> reader_;

  boost::asio::steady_timer timer_;
  Clock::time_point timer_at_{};
};

}  // namespace nesk::proxy::forward
