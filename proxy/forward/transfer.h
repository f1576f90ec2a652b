#pragma once
// One forwarded request on the upstream side, whichever road carries it: its hops through
// redirects, the redirect answers read and dropped, its deadlines, the hand-over of the answer to
// the sink with back-pressure from a slow page, and its failure texts. A road (plain http on an
// event loop, or libcurl) sends each hop and reads its answer; this class decides what becomes of
// them. It lives on the road's thread.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "proxy/forward/answer_reader.h"
#include "proxy/forward/redirect.h"
#include "proxy/forward/upstream_client.h"

namespace nesk::proxy::forward {

using Clock = std::chrono::steady_clock;

class Transfer : public UpstreamCall, public std::enable_shared_from_this<Transfer>, protected AnswerEvents {
 public:
  ~Transfer() override = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  void cancel_soon() final;  // any thread

  // The transfer's thread.
  void cancel();  // the page went away: stop without telling the sink
  void expire();  // the deadline has passed
  Clock::time_point deadline() const;
  bool ended() const { return phase_ == Phase::Ended; }
  void fail(std::string message);  // ends it, telling the sink why (one line)

  // Runs one step of this transfer. A step that throws, for want of memory to pass the answer on,
  // ends this transfer where it stands without telling the sink, whose own call most likely
  // failed; the thread and its other transfers go on.
  template <class Step>
  void guarded(Step&& step) noexcept {
    try {
      step();
    } catch (...) {
      end();
    }
  }

 protected:
  // `redirects` were followed before this transfer took the chain over, from `started`.
  Transfer(const ClientOptions& options, UpstreamRequest request, std::shared_ptr<TransferSink> sink,
           Clock::time_point started, int redirects);

  const ClientOptions& options() const { return options_; }
  const Hop& hop() const { return hop_; }
  // The bytes of the current hop's request body: none for HEAD or after a redirect to GET.
  std::string_view request_body() const;

  // What the road reports, in this order for each hop: the heads of the answer, then its body (both
  // through the answer reader, or straight from it); then the answer's end or the road's failure.
  // After `stop` from either, the road reads no further and, unless the transfer has ended, lets go
  // of the connection and reports the end.
  Take on_answer_head(AnswerHead head) final;
  Take on_answer_body(std::string_view piece) final;
  void answer_ended();
  void road_failed(std::string message);

  // What the road does.
  virtual void send_hop() = 0;   // sends hop() and reads its answer
  virtual void resume() = 0;     // the page took what was held: read on
  virtual void stop_road() = 0;  // the transfer has ended: let go of the connection or handle
  virtual void post(std::function<void()> step) = 0;  // any thread: runs `step` on the transfer's
  virtual void deadline_moved() = 0;  // deadline() may have come closer
  // Whether this road can send `hop`; if not, the rest of the chain is handed over.
  virtual bool carries(const Hop&) const { return true; }
  virtual std::shared_ptr<UpstreamCall> hand_over(UpstreamRequest, std::shared_ptr<TransferSink>,
                                                  Clock::time_point, int) {
    return nullptr;
  }

 private:
  enum class Phase { Head, Draining, Streaming, Ended };

  void follow();
  void send_chunk(std::string chunk);
  void on_page_ready();
  void complete();
  void end();

  const ClientOptions options_;
  std::shared_ptr<TransferSink> sink_;
  const std::shared_ptr<const std::string> body_;
  const Clock::time_point started_;
  Hop hop_;
  std::optional<Hop> next_;
  int redirects_ = 0;
  Phase phase_ = Phase::Head;
  std::size_t drained_ = 0;

  Clock::time_point last_data_{};
  bool in_flight_ = false;  // the page has a chunk whose `ready` has not run yet
  bool paused_ = false;     // a piece was held: the road waits for resume()
  bool upstream_done_ = false;
  std::string held_;  // data that arrived while a chunk was in flight
  std::shared_ptr<UpstreamCall> delegate_;  // the transfer that took the chain over
  std::atomic<bool> ended_{false};          // read by the page's `ready` on any thread
};

}  // namespace nesk::proxy::forward
