/*
 * Builds the head of an HTTP/1.1 answer into a caller's string and chooses how its body will be
 * framed. append_response_head first settles the framing from the status, whether the request was
 * HEAD, the declared length and the request's version. It then writes the status line, the fields
 * that may pass, and the framing and connection fields it writes itself. The returned Http1Framing
 * tells the caller how to send the body and whether the connection stays open.
 */
#include "proxy/http1_head.h"

#include <boost/beast/http/status.hpp>

#include "platform/core/ascii.h"
#include "proxy/header_util.h"

namespace nesk::proxy {
namespace {

void append_field(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append(": ").append(value).append("\r\n");
}

}  // namespace

Http1Framing append_response_head(std::string& out, int status, const HeaderList& headers,
                                  const HeadFacts& facts) {
  namespace http = boost::beast::http;
  Http1Framing result;
  result.keep_alive = facts.keep_alive;
  // The head is built in one allocation rather than grown field by field.
  std::size_t size = out.size() + 128;
  for (const auto& [name, value] : headers) size += name.size() + value.size() + 4;
  out.reserve(size);

  // 1xx, 204 and 304 answers never have a body, whatever their fields say: a 304 with a length of
  // 10 gets framing none.
  const bool body_forbidden = status / 100 == 1 || status == 204 || status == 304;
  const auto length = declared_length(headers);
  if (body_forbidden || facts.head_request) {
    result.framing = BodyFraming::none;
  } else if (length) {
    result.framing = BodyFraming::length;
    result.length = *length;
  } else if (facts.version >= 11) {
    result.framing = BodyFraming::chunked;
  } else {
    result.framing = BodyFraming::until_close;
    result.keep_alive = false;
  }

  const auto code = static_cast<unsigned>(status);
  const http::status known = http::int_to_status(code);
  std::string_view reason;
  // A status Beast does not know gets an empty reason, as in "HTTP/1.1 599 \r\n".
  if (known != http::status::unknown) {
    const auto text = http::obsolete_reason(known);
    reason = std::string_view(text.data(), text.size());
  }
  // Each digit is taken by dividing: 404 gives '4', '0', '4' and then the space.
  char digits[4] = {static_cast<char>('0' + code / 100 % 10), static_cast<char>('0' + code / 10 % 10),
                    static_cast<char>('0' + code % 10), ' '};
  out.append("HTTP/1.1 ").append(digits, 4).append(reason).append("\r\n");

  for (const auto& [name, value] : headers) {
    // Content-Length is dropped here and written again below from the parsed number, so exactly
    // one clean length goes out.
    if (connection_specific_field(name) || platform::iequals(name, "content-length") || !valid_field_name(name) ||
        !valid_field_value(value)) {
      continue;
    }
    append_field(out, name, value);
  }
  // A length goes out with the body it frames, and with HEAD or 304 answers, which describe the
  // body a GET would have had; 1xx and 204 answers never carry one.
  if (length && status / 100 != 1 && status != 204) {
    out.append("content-length: ").append(std::to_string(*length)).append("\r\n");
  }
  if (result.framing == BodyFraming::chunked) out.append("transfer-encoding: chunked\r\n");
  if (!result.keep_alive) {
    out.append("connection: close\r\n");
  } else if (facts.version < 11) {
    out.append("connection: keep-alive\r\n");
  }
  out.append("\r\n");
  return result;
}

}  // namespace nesk::proxy
