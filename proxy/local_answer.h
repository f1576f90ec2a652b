#pragma once
// An answer the local server gives itself (static files, refusals), in a form both HTTP/1.1 and
// HTTP/2 sessions send: status, header fields, and a small text body or an open file to stream.

#include <cstdint>
#include <optional>
#include <string>

#include "proxy/exchange.h"
#include "proxy/unique_fd.h"

namespace nesk::proxy {

struct FileBody {
  UniqueFd fd;
  std::uint64_t size = 0;
};

struct LocalAnswer {
  int status = 200;
  HeaderList headers;  // lower-case names; Content-Length whenever the status allows a body
  std::string body;
  std::optional<FileBody> file;  // replaces `body` when present
};

inline constexpr std::string_view PLAIN_TEXT = "text/plain; charset=utf-8";

// A plain-text answer of the server's own ("forbidden", "bad request", ...).
LocalAnswer plain_text_answer(int status, std::string text);
// An answer without a body, with the given extra fields.
LocalAnswer empty_answer(int status, HeaderList headers = {});

}  // namespace nesk::proxy
