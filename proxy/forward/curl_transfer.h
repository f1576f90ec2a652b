#pragma once
// The libcurl road of a forwarded request (https, a proxy named in the environment, and redirect
// chains that left plain http): each hop is an easy handle on the client thread's multi handle.
// curl connects, pools connections, speaks TLS and frames the body; the heads it hands over are
// read by the same answer reader as those of the plain road.

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "proxy/forward/answer_reader.h"
#include "proxy/forward/curl_loop.h"
#include "proxy/forward/transfer.h"

namespace nesk::proxy::forward {

class CurlTransfer;

// What a transfer needs from the client thread that runs it.
class TransferHost {
 public:
  virtual CURLM* multi() = 0;
  virtual CURL* acquire_easy() = 0;
  virtual CURLcode adopt_sockets(CURL* easy) = 0;  // the loop opens and closes the easy's sockets
  virtual void release_easy(CURL* easy) = 0;       // also takes it out of the multi handle
  virtual void tick_by(Clock::time_point at) = 0;
  virtual void forget(CurlTransfer& transfer) = 0;  // the transfer has ended

 protected:
  ~TransferHost() = default;
};

class CurlTransfer final : public Transfer {
 public:
  // `mailbox` is that of the client thread the transfer runs on.
  CurlTransfer(const ClientOptions& options, UpstreamRequest request, std::shared_ptr<TransferSink> sink,
               Clock::time_point started, std::shared_ptr<Mailbox> mailbox, int redirects);
  ~CurlTransfer() override;

  // The client thread, each with a shared_ptr to the transfer held by the caller.
  void begin(TransferHost& host);
  void done(CURLcode result);  // curl has finished the current hop
  bool owns(CURL* easy) const { return easy != nullptr && easy == easy_; }

 private:
  // The road, for Transfer: an easy handle on the client thread's multi handle.
  void send_hop() override;
  void resume() override;
  void stop_road() override;
  void post(std::function<void()> step) override;
  void deadline_moved() override;

  static size_t header_callback(char* data, size_t size, size_t count, void* self);
  static size_t write_callback(char* data, size_t size, size_t count, void* self);
  void callback_failed(std::exception_ptr error) noexcept;
  size_t on_header_line(std::string_view line);
  size_t on_body_data(const char* data, size_t size);
  CURLcode configure_easy();
  void release();
  std::string error_text(CURLcode result) const;

  const std::shared_ptr<Mailbox> mailbox_;
  TransferHost* host_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* field_lines_ = nullptr;
  std::string url_text_;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::string failure_;
  std::optional<AnswerReader> reader_;
  std::string head_text_;  // the lines of the head curl is handing over
  bool head_read_ = false;
  // Inside a call from curl: the handle may not leave the multi handle before curl is back.
  int in_curl_ = 0;
  bool release_when_back_ = false;
};

}  // namespace nesk::proxy::forward
