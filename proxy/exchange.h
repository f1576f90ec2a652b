#pragma once
// The boundary between the local server's HTTP sessions (HTTP/1.1 and HTTP/2) and the request
// forwarder: one exchange is one page request and its answer, whichever protocol carries it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/result.h"

namespace boost::asio {
class io_context;
}

namespace nesk::proxy {

// Header fields in their order of arrival; a repeated name keeps one entry per value.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct IncomingRequest {
  std::string method;
  std::string target;  // path and query exactly as received, still percent-encoded
  HeaderList headers;
};

// Implemented by each session. Calls for one exchange are made one after another, never at the same
// time; callbacks may run on any worker thread.
class Exchange {
 public:
  virtual ~Exchange() = default;

  virtual const IncomingRequest& request() const = 0;

  // The event loop the session runs on, if it runs on one: work for this exchange done there needs
  // no hand-over between threads. Calls to the exchange may still come from any thread.
  virtual boost::asio::io_context* loop() const { return nullptr; }

  // Reads the whole request body, at most `limit` bytes as the data arrives. Fails with
  // "length limit exceeded" past the limit, or with the read failure's text.
  virtual void read_body(std::size_t limit, std::function<void(Result<std::string>)> done) = 0;

  // The answer's status and header fields. The session frames the body itself from them
  // (Content-Length when present, else its own framing) and sends no body for HEAD, 1xx, 204, 304.
  virtual void send_head(int status, HeaderList headers) = 0;

  // Queues one body chunk. `ready` runs once the session can take the next one, so a slow page
  // slows the sender instead of growing memory.
  virtual void send_body(std::string chunk, std::function<void()> ready) = 0;

  virtual void finish() = 0;  // the body is complete
  virtual void abort() = 0;   // cut the body off where it stands

  // Runs once when the page goes away before the answer is complete.
  virtual void on_cancel(std::function<void()> cancelled) = 0;
};

using ForwardHandler = std::function<void(std::shared_ptr<Exchange>)>;

}  // namespace nesk::proxy
