#include "proxy/forward/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "platform/core/ascii.h"
#include "platform/core/percent_encode.h"
#include "platform/core/trim.h"

namespace nesk::proxy::forward {
namespace {


// ---- the browser's reading, where it differs from curl's ------------------------------------

// The percent-encode sets of the URL standard that http(s) URLs use.
enum class EncodeSet { Path, Query, Userinfo };

bool must_encode(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7e) return true;
  switch (c) {
    case ' ': case '"': case '#': case '<': case '>':
      return true;
    case '\'':
      return set == EncodeSet::Query || set == EncodeSet::Userinfo;
    case '?': case '`': case '{': case '}':
      return set != EncodeSet::Query;
    case '/': case ':': case ';': case '=': case '@': case '[': case '\\': case ']': case '^':
    case '|':
      return set == EncodeSet::Userinfo;
    default:
      return false;
  }
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  platform::append_percent_encoded(out, text, [set](unsigned char c) { return !must_encode(c, set); });
}

// "%2e" stands for "." in a dot segment; curl resolves only plain dots.
std::string_view plain_dots(std::string_view segment) {
  if (segment.size() < 2 || segment.size() > 6) return segment;
  const std::string lower = platform::ascii_lower(segment);
  if (lower == "%2e") return ".";
  if (lower == ".%2e" || lower == "%2e." || lower == "%2e%2e") return "..";
  return segment;
}

// A path (or a relative reference's path) with "\" already read as "/".
void append_path(std::string& out, std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    append_encoded(out, plain_dots(path.substr(start, end - start)), EncodeSet::Path);
    if (end == path.size()) break;
    out += '/';
    start = end + 1;
  }
}

// User name and password take the wider userinfo set; the host and port are curl's to check.
void append_authority(std::string& out, std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    append_encoded(out, userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos) {
      out += ':';
      append_encoded(out, userinfo.substr(colon + 1), EncodeSet::Userinfo);
    }
    out += '@';
    authority.remove_prefix(at + 1);
  }
  out += authority;
}

// The input as the URL standard reads it: surrounding blanks and controls gone, tabs and line
// breaks removed, no fragment.
std::string cleaned(std::string_view raw) {
  std::string input;
  input.reserve(raw.size());
  for (const char c : platform::trim_bytes(raw, [](char c) { return static_cast<unsigned char>(c) <= 0x20; })) {
    if (c == '#') break;
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  return input;
}

// The length of the scheme that `input` starts with, or 0 when it has none.
std::size_t scheme_length(std::string_view input) {
  if (input.empty() || !platform::ascii_alpha(input.front())) return 0;
  std::size_t end = 1;
  while (end < input.size() && (platform::ascii_alpha(input[end]) || platform::ascii_digit(input[end]) || input[end] == '+' ||
                                input[end] == '-' || input[end] == '.')) {
    ++end;
  }
  return end < input.size() && input[end] == ':' ? end : 0;
}

// `input` (cleaned) in the form curl reads as a browser would: an absolute URL with exactly two
// slashes after the scheme, or a reference relative to a base. Empty for the base itself.
struct Rewritten {
  std::string text;
  bool relative = false;
};

Result<Rewritten> rewrite(std::string_view input, const Url* base) {
  Rewritten result;
  std::string_view rest = input;
  const std::size_t colon = scheme_length(input);
  if (colon == 0) {
    if (!base) return make_error("relative URL without a base");
    result.relative = true;
  } else {
    const std::string scheme = platform::ascii_lower(input.substr(0, colon));
    if (scheme != "http" && scheme != "https") return make_error("URL scheme is not allowed: " + scheme);
    rest.remove_prefix(colon + 1);
    // "http:path" relative to an http base is still a relative reference.
    result.relative = base && base->scheme == scheme && (rest.empty() || (rest[0] != '/' && rest[0] != '\\'));
    if (!result.relative) result.text = scheme + ":";
  }

  const std::size_t query_at = rest.find('?');
  std::string before_query(rest.substr(0, query_at));
  for (char& c : before_query) {
    if (c == '\\') c = '/';
  }
  std::string_view path = before_query;
  if (!result.relative || path.starts_with("//")) {
    // Any number of slashes lead to the authority.
    path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
    const std::size_t authority_end = std::min(path.find('/'), path.size());
    result.text += "//";
    append_authority(result.text, path.substr(0, authority_end));
    path.remove_prefix(authority_end);
  }
  // A relative path whose first segment holds a colon ("http:https:/x" against an http base) would
  // be read by curl as a URL of its own; "./" keeps it a path, as a browser reads it.
  if (result.relative && result.text.empty() && !path.empty() && path.front() != '/' &&
      path.substr(0, path.find('/')).find(':') != std::string_view::npos) {
    result.text += "./";
  }
  append_path(result.text, path);
  if (query_at != std::string_view::npos) {
    result.text += '?';
    append_encoded(result.text, rest.substr(query_at + 1), EncodeSet::Query);
  }
  return result;
}

// ---- curl's reading ----------------------------------------------------------------------------

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

Error url_error(CURLUcode code) {
  switch (code) {
    case CURLUE_NO_HOST:
      return make_error("empty host");
    case CURLUE_BAD_PORT_NUMBER:
      return make_error("invalid port number");
    case CURLUE_BAD_IPV6:
      return make_error("invalid IPv6 host");
    case CURLUE_BAD_HOSTNAME:
      return make_error("invalid host");
    default:
      return make_error(curl_url_strerror(code));
  }
}

// One part of a parsed URL, or none when the URL has no such part.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// The base as curl takes it, credentials included: a reference without an authority keeps them.
std::string base_text(const Url& base) {
  if (!base.has_credentials()) return base.request_url();
  std::string text = base.scheme + "://" + base.username;
  if (!base.password.empty()) text += ":" + base.password;
  return text + "@" + base.request_url().substr(base.scheme.size() + 3);
}

// Whether the host written in `text` (after "//", past any user name and password) has a
// percent escape.
bool host_escaped(std::string_view text) {
  const auto slashes = text.find("//");
  if (slashes == std::string_view::npos) return false;
  std::string_view authority = text.substr(slashes + 2);
  authority = authority.substr(0, std::min(authority.find_first_of("/?"), authority.size()));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority.find('%') != std::string_view::npos;
}

// curl decodes a percent-encoded host but reads the decoded text as an IPv4 address only when it
// parses the URL again, as it does before connecting: "100.27%2e4318" stays "100.27.4318", which
// it then reaches as 100.27.16.222. The host is read once more so that it names what is reached.
Result<std::string> settled_host(const std::string& host) {
  const CurlUrl url(curl_url());
  if (!url) return make_error("out of memory");
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, ("http://" + host + "/").c_str(), 0)) {
    return url_error(code);
  }
  return platform::ascii_lower(part(url.get(), CURLUPART_HOST).value_or(""));
}

}  // namespace

std::string Url::request_url() const {
  std::string out;
  out.reserve(scheme.size() + host.size() + path.size() + (query ? query->size() : 0) + 10);
  out += scheme;
  out += "://";
  out += host;
  if (!port.empty()) {
    out += ':';
    out += port;
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  return out;
}

bool Url::same_origin(const Url& other) const {
  return scheme == other.scheme && host == other.host && port == other.port;
}

std::optional<std::string> url_scheme(std::string_view raw) {
  const std::string input = cleaned(raw);
  const std::size_t length = scheme_length(input);
  if (length == 0) return std::nullopt;
  return platform::ascii_lower(std::string_view(input).substr(0, length));
}

Result<Url> parse_url(std::string_view raw, const Url* base) {
  auto rewritten = rewrite(cleaned(raw), base);
  if (!rewritten) return rewritten.error();
  if (rewritten->relative && rewritten->text.empty()) return *base;

  const CurlUrl url(curl_url());
  if (!url) return make_error("out of memory");
  if (rewritten->relative) {
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, base_text(*base).c_str(), 0)) {
      return url_error(code);
    }
  }
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, rewritten->text.c_str(), 0)) {
    return url_error(code);
  }
  Url result;
  result.scheme = part(url.get(), CURLUPART_SCHEME).value_or("");
  result.username = part(url.get(), CURLUPART_USER).value_or("");
  result.password = part(url.get(), CURLUPART_PASSWORD).value_or("");
  result.host = platform::ascii_lower(part(url.get(), CURLUPART_HOST).value_or(""));
  result.port = part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT).value_or("");
  result.path = part(url.get(), CURLUPART_PATH).value_or("/");
  result.query = part(url.get(), CURLUPART_QUERY);
  if (host_escaped(rewritten->text) && !result.host.empty()) {
    auto host = settled_host(result.host);
    if (!host) return host.error();
    result.host = std::move(*host);
  }
  if (result.host.empty()) return make_error("empty host");
  return result;
}

}  // namespace nesk::proxy::forward
