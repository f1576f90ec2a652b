// The HTTP/1.x request parser alone, with the input cut in two where its first byte says (bytes
// arrive in pieces): a head it accepts has one unambiguous body framing, and a body it collects
// never exceeds the limit it was given.

#include <boost/beast/http/error.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/core/ascii.h"
#include "proxy/http1_request_parser.h"

namespace {

constexpr std::size_t kBodyLimit = 1024;

std::size_t count_fields(const nesk::proxy::HeaderList& fields, std::string_view name) {
  std::size_t n = 0;
  for (const auto& [field, value] : fields) n += nesk::platform::iequals(field, name) ? 1 : 0;
  return n;
}

// Feeds what `buffer` holds to the parser as far as it takes it, and drops the bytes it used: the
// rest stays for the next call, with more bytes after it, as the parser requires. False on a parse
// error.
bool feed(nesk::proxy::Http1RequestParser& parser, std::string& buffer) {
  while (!buffer.empty() && !parser.is_done()) {
    boost::system::error_code ec;
    const std::size_t used = parser.put(boost::asio::buffer(buffer.data(), buffer.size()), ec);
    buffer.erase(0, used);
    if (ec == boost::beast::http::error::need_more) return true;
    if (ec) return false;
    if (used == 0) return true;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut = std::min<std::size_t>(data[0], size - 1);
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

  nesk::proxy::Http1RequestParser parser;
  parser.header_limit(8 * 1024);
  parser.body_limit(boost::none);
  std::string body;
  std::string buffer = input.substr(0, cut);
  // The body is collected only once the head is read, as the sessions do.
  auto run = [&] {
    if (!feed(parser, buffer)) return false;
    if (parser.is_header_done()) parser.collect_body(&body, kBodyLimit);
    return feed(parser, buffer);
  };
  bool ok = run();
  if (ok) {
    buffer.append(input, cut);
    ok = run();
  }

  if (parser.is_header_done() && ok) {
    const auto& fields = parser.request.headers;
    const std::size_t lengths = count_fields(fields, "content-length");
    const std::size_t codings = count_fields(fields, "transfer-encoding");
    NESK_FUZZ_CHECK(lengths <= 1);
    NESK_FUZZ_CHECK(codings <= 1);
    NESK_FUZZ_CHECK(lengths == 0 || codings == 0);
    NESK_FUZZ_CHECK(codings == 0 || parser.version >= 11);
    NESK_FUZZ_CHECK(count_fields(fields, "host") <= 1);
    NESK_FUZZ_CHECK(!parser.request.method.empty());
    NESK_FUZZ_CHECK(!parser.request.target.empty());
  }
  NESK_FUZZ_CHECK(body.size() <= kBodyLimit);
  return 0;
}
