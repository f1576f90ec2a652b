/*
 * Builds the text of one hop's HTTP/1.1 request head: the request line with path and query, Host
 * with the port only when the URL names one, and Basic authorization from URL credentials unless
 * the hop already has an Authorization field. A default Accept follows unless the hop has one,
 * then the hop's fields in order, then a Content-Length that always equals `body_size`. The head
 * ends with a blank line.
 */
#include "proxy/forward/request_head.h"

#include <boost/beast/core/detail/base64.hpp>

#include "platform/core/ascii.h"
#include "platform/core/percent_decode.h"

namespace nesk::proxy::forward {
namespace {

// Beast's base64, which its WebSocket handshake uses; the Boost version is pinned.
std::string base64(std::string_view bytes) {
  namespace codec = boost::beast::detail::base64;
  // encoded_size gives room for the longest output, and encode returns the count it wrote, so the
  // resize trims any spare room.
  std::string out(codec::encoded_size(bytes.size()), '\0');
  out.resize(codec::encode(out.data(), bytes.data(), bytes.size()));
  return out;
}

bool has_field(const HeaderList& fields, std::string_view name) {
  for (const auto& field : fields) {
    if (platform::iequals(field.first, name)) return true;
  }
  return false;
}

}  // namespace

std::string request_head(const Hop& hop, std::size_t body_size) {
  const Url& url = hop.url;
  std::string head;
  head.reserve(256 + url.path.size() + (url.query ? url.query->size() : 0));
  head += hop.method;
  head += ' ';
  head += url.path;
  if (url.query) {
    head += '?';
    head += *url.query;
  }
  head += " HTTP/1.1\r\nHost: ";
  head += url.host;
  if (!url.port.empty()) {
    head += ':';
    head += url.port;
  }
  head += "\r\n";
  if (url.has_credentials() && !has_field(hop.fields, "authorization")) {
    head += "Authorization: Basic ";
    // Credentials are percent-decoded before joining, so a user name "a%40b" is sent as "a@b".
    head += base64(platform::percent_decode(url.username) + ':' + platform::percent_decode(url.password));
    head += "\r\n";
  }
  if (!has_field(hop.fields, "accept")) head += "Accept: */*\r\n";
  const std::string body_length = std::to_string(body_size);
  bool length_sent = false;
  for (const auto& [name, value] : hop.fields) {
    if (platform::iequals(name, "content-length")) {
      // A length that is not the body's would break the message framing upstream.
      if (value != body_length || length_sent) continue;
      // Only the first matching length goes out: with a 12-byte body, two "Content-Length: 12"
      // fields become one, and "Content-Length: 10" is dropped and replaced below.
      length_sent = true;
    }
    head += name;
    head += ':';
    // An empty value is written as "Name:" with no trailing space.
    if (!value.empty()) {
      head += ' ';
      head += value;
    }
    head += "\r\n";
  }
  // With no body and no field from the page, no length is written; a page's "Content-Length: 0"
  // passes the check above and is kept.
  if (body_size > 0 && !length_sent) {
    head += "Content-Length: ";
    head += body_length;
    head += "\r\n";
  }
  head += "\r\n";
  return head;
}

}  // namespace nesk::proxy::forward
