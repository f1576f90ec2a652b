#pragma once
// Writing an HTTP/1.1 answer's head: the status line, the fields that may go out unchanged, and
// the framing the session chooses for the body.

#include <cstdint>
#include <string>

#include "proxy/exchange.h"

namespace nesk::proxy {

enum class BodyFraming {
  none,         // HEAD, 1xx, 204, 304: no body bytes at all
  length,       // a valid Content-Length: exactly that many bytes
  chunked,      // HTTP/1.1 without a length
  until_close,  // HTTP/1.0 without a length: the end of the connection ends the body
};

struct HeadFacts {
  bool head_request = false;
  int version = 11;  // the request's: 10 or 11
  bool keep_alive = true;
};

struct Http1Framing {
  BodyFraming framing = BodyFraming::none;
  std::uint64_t length = 0;
  bool keep_alive = true;  // may be turned off by the framing (until_close)
};

// Appends the head to `out`. Fields that could change the framing or the connection
// (Transfer-Encoding, Connection and the like) and fields whose name or value is not valid HTTP are
// left out; a Content-Length that is not one clean number is dropped and the body framed otherwise.
Http1Framing append_response_head(std::string& out, int status, const HeaderList& headers,
                                  const HeadFacts& facts);

// "HTTP/1.1 100 Continue", for a client that waits before it sends a request body.
inline constexpr std::string_view CONTINUE_HEAD = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace nesk::proxy
