/*
 * Receives Beast's callbacks for one request. It copies the method, target and fields into
 * `request` and counts Content-Length, Transfer-Encoding and Host fields as they come. It judges
 * those counts once the head ends, then appends body bytes to the sink given to collect_body.
 * Chunked and plain bodies take the same path.
 */
#include "proxy/http1_request_parser.h"

#include <boost/beast/http/error.hpp>

#include "platform/core/ascii.h"
#include "platform/core/trim.h"
#include "proxy/header_util.h"

namespace nesk::proxy {

namespace http = boost::beast::http;

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

void Http1RequestParser::on_request_impl(http::verb, boost::beast::string_view method,
                                         boost::beast::string_view target, int v, error_code&) {
  request.method.assign(method.data(), method.size());
  request.target.assign(target.data(), target.size());
  version = v;
}

void Http1RequestParser::on_field_impl(http::field, boost::beast::string_view name,
                                       boost::beast::string_view value, error_code&) {
  // Trailer fields of a chunked body are not part of the request.
  if (is_header_done()) return;
  const std::string_view n(name.data(), name.size());
  const std::string_view v(value.data(), value.size());
  if (platform::iequals(n, "content-length")) {
    ++content_length_fields_;
    // Duplicates are counted even when equal. Values such as "+5" or "1,1" mark the length bad.
    if (!all_digits(v)) bad_content_length_ = true;
  } else if (platform::iequals(n, "transfer-encoding")) {
    ++transfer_encoding_fields_;
    // Only the last field's value is kept, which is enough because a second field is refused
    // anyway.
    transfer_encoding_chunked_ = platform::iequals(platform::trim_blanks(v), "chunked");
  } else if (platform::iequals(n, "host")) {
    // The first Host is kept. A second one makes on_header_impl fail and clear it.
    if (++host_fields_ == 1) host.emplace(v);
  } else if (platform::iequals(n, "expect")) {
    expect_continue = platform::iequals(platform::trim_blanks(v), "100-continue");
  }
  request.headers.emplace_back(n, v);
}

void Http1RequestParser::on_header_impl(error_code& ec) {
  // A body whose extent a peer could read differently: refused before anything else happens.
  const bool has_te = transfer_encoding_fields_ > 0;
  // For example, a length together with Transfer-Encoding is refused, as is Transfer-Encoding on
  // HTTP/1.0. "gzip, chunked" is refused too, because the trimmed value must be exactly "chunked".
  if (content_length_fields_ > 1 || bad_content_length_ ||
      (has_te && (content_length_fields_ > 0 || version < 11 || transfer_encoding_fields_ > 1 ||
                  !transfer_encoding_chunked_))) {
    ec = http::error::bad_transfer_encoding;
    return;
  }
  if (host_fields_ > 1) {
    ec = http::error::bad_field;
    host.reset();
  }
}

std::size_t Http1RequestParser::on_body_impl(boost::beast::string_view body, error_code& ec) {
  // With no sink set, none of the offered bytes are consumed.
  if (body_ == nullptr) return 0;
  // The check compares against the room left rather than a sum: with a limit of 100, 90 held and
  // 20 offered, the parse fails.
  if (body.size() > body_limit_ - body_->size()) {
    ec = http::error::body_limit;
    return 0;
  }
  body_->append(body.data(), body.size());
  return body.size();
}

std::size_t Http1RequestParser::on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                                   error_code& ec) {
  // The chunk's size is ignored. Each piece meets the same limit as a plain body.
  return on_body_impl(body, ec);
}

}  // namespace nesk::proxy
