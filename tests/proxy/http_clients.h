#pragma once
// Test clients: raw HTTP/1.x bytes over a socket (answers parsed with Beast), and libcurl for
// HTTP/1.1 and HTTP/2 with prior knowledge.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nesk::proxy::test {

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;
  std::string error;  // the client's failure, if any (the answer may be partial)

  std::optional<std::string> header(std::string_view name) const;
  int count(std::string_view name) const;
};

// One connection speaking raw HTTP/1.x.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(std::string_view bytes);
  // Reads one answer; `head_request` for answers to HEAD, which have no body.
  Response read(bool head_request = false);
  // Reads the raw bytes of one informational answer line block ("HTTP/1.1 100 ...\r\n\r\n").
  std::string read_interim();
  // True when the server has closed the connection (a read finds its end).
  bool closed_by_server();
  void shutdown_write();
  int fd() const;

 private:
  struct State;
  State* state_;
};

// Sends `bytes` on a new connection and reads one answer.
Response raw_exchange(std::uint16_t port, std::string_view bytes, bool head_request = false);

struct CurlRequest {
  bool http2 = false;
  std::string method = "GET";
  std::string host = "127.0.0.1";  // the URL's host; anything else resolves to 127.0.0.1
  std::vector<std::string> headers;
  std::string body;
  bool path_as_is = false;
  // Called with each piece of the body as it arrives; return false to stop reading.
  std::function<bool(std::string_view)> on_data;
};

Response curl_fetch(std::uint16_t port, const std::string& target, const CurlRequest& request = {});

}  // namespace nesk::proxy::test
