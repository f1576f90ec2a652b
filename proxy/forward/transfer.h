#pragma once
// One forwarded request on the upstream side: its hops through redirects, its deadlines, and the
// hand-over of the answer to the sink. Lives on the client thread.

#include <curl/curl.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "proxy/forward/curl_loop.h"
#include "proxy/forward/response_head.h"
#include "proxy/forward/upstream_client.h"

namespace nesk::proxy::forward {

// What a transfer needs from the client that runs it.
class TransferHost {
 public:
  virtual CURLM* multi() = 0;
  virtual const ClientOptions& options() const = 0;
  virtual CURL* acquire_easy() = 0;
  virtual void adopt_sockets(CURL* easy) = 0;  // the loop opens and closes the easy's sockets
  virtual void release_easy(CURL* easy) = 0;  // also takes it out of the multi handle
  virtual void tick_by(Clock::time_point at) = 0;
  virtual void forget(Transfer& transfer) = 0;  // the transfer has ended

 protected:
  ~TransferHost() = default;
};

class Transfer final : public UpstreamCall, public std::enable_shared_from_this<Transfer> {
 public:
  // `mailbox` is that of the client thread the transfer runs on; `redirects` were followed before
  // this transfer took the chain over.
  Transfer(UpstreamRequest request, std::shared_ptr<TransferSink> sink, Clock::time_point started,
           std::shared_ptr<Mailbox> mailbox, int redirects = 0);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  const std::shared_ptr<Mailbox>& mailbox() const { return mailbox_; }
  void cancel_soon() override;

  // The client thread only, each with a shared_ptr to the transfer held by the caller.
  void begin(TransferHost& host);
  void done(CURLcode result);  // curl has finished the current hop
  void cancel();               // the page went away: stop without telling the sink
  void expire();               // the deadline has passed
  void fail(std::string message);  // ends it, telling the sink why
  Clock::time_point deadline() const;

  // Runs one of the steps above (or any other work of this transfer) on the client thread. A step
  // that throws, for want of memory to pass the answer on, ends this transfer where it stands
  // without telling the sink, whose own call most likely failed; the client thread goes on.
  template <class Step>
  void guarded(Step&& step) noexcept {
    try {
      step();
    } catch (...) {
      end();
    }
  }

 private:
  enum class Phase { Head, Draining, Streaming, Dropped, Ended };

  static size_t header_callback(char* data, size_t size, size_t count, void* self);
  static size_t write_callback(char* data, size_t size, size_t count, void* self);
  void callback_failed(std::exception_ptr error) noexcept;
  size_t on_header_line(std::string_view line);
  size_t on_body_data(const char* data, size_t size);
  void on_page_ready();

  void start_hop();
  void configure_easy();
  void send_chunk(std::string chunk);
  void complete();
  void end();
  std::string error_text(CURLcode result) const;

  const std::shared_ptr<Mailbox> mailbox_;
  TransferHost* host_ = nullptr;
  std::shared_ptr<TransferSink> sink_;
  const std::shared_ptr<const std::string> body_;
  const Clock::time_point started_;
  Hop hop_;
  std::optional<Hop> next_;
  int redirects_ = 0;
  Phase phase_ = Phase::Head;
  ResponseHead head_;
  std::size_t drained_ = 0;

  CURL* easy_ = nullptr;
  curl_slist* field_lines_ = nullptr;
  std::string url_text_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string failure_;

  Clock::time_point last_data_;
  bool in_flight_ = false;  // the page has a chunk whose `ready` has not run yet
  bool paused_ = false;
  bool upstream_done_ = false;
  std::string held_;  // data that arrived while a chunk was in flight
  std::atomic<bool> ended_{false};  // read by the page's `ready` on any thread
};

}  // namespace nesk::proxy::forward
