#include "proxy/forward/url.h"

#include <string>
#include <vector>

namespace nesk::proxy::forward {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_slash(char c) { return c == '/' || c == '\\'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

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
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (must_encode(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string encoded(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  append_encoded(out, text, set);
  return out;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || lower(std::string(segment)) == "%2e";
}

bool is_double_dot(std::string_view segment) {
  if (segment.size() < 2 || segment.size() > 6) return false;
  auto s = lower(std::string(segment));
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

// Appends the segments of `path` (without its leading "/") to `segments`, resolving dot segments.
void push_path(std::vector<std::string>& segments, std::string_view path) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < path.size() && !is_slash(path[end])) ++end;
    bool last = end == path.size();
    auto segment = path.substr(start, end - start);
    if (is_double_dot(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(encoded(segment, EncodeSet::Path));
    }
    if (last) break;
    start = end + 1;
  }
}

std::vector<std::string> split_path(std::string_view serialized) {
  std::vector<std::string> segments;
  if (serialized.size() <= 1) return segments;
  serialized.remove_prefix(1);
  std::size_t start = 0;
  while (true) {
    auto end = serialized.find('/', start);
    segments.emplace_back(serialized.substr(start, end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return segments;
}

std::string join_path(const std::vector<std::string>& segments) {
  std::string out;
  for (const auto& segment : segments) {
    out += '/';
    out += segment;
  }
  return out.empty() ? "/" : out;
}

const char* default_port(std::string_view scheme) { return scheme == "https" ? "443" : "80"; }

bool is_forbidden_host_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7f) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

Result<void> parse_host(std::string_view text, Url& url) {
  if (text.empty()) return make_error("empty host");
  if (text.front() == '[') {
    if (text.size() < 3 || text.back() != ']') return make_error("invalid IPv6 host");
    for (char c : text.substr(1, text.size() - 2)) {
      if (!(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.')) {
        return make_error("invalid IPv6 host");
      }
    }
    url.host = lower(text);
    return {};
  }
  auto host = lower(percent_decode(text));
  for (unsigned char c : host) {
    if (is_forbidden_host_char(c)) return make_error("invalid host");
  }
  url.host = std::move(host);
  return {};
}

Result<void> parse_port(std::string_view text, Url& url) {
  url.port.clear();
  if (text.empty()) return {};
  unsigned long value = 0;
  for (char c : text) {
    if (!is_digit(c)) return make_error("invalid port number");
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return make_error("invalid port number");
  }
  auto port = std::to_string(value);
  if (port != default_port(url.scheme)) url.port = std::move(port);
  return {};
}

// Authority, then path and query, of an absolute or scheme-relative reference (`rest` starts at
// the authority, its leading slashes already skipped).
Result<void> parse_authority_and_rest(std::string_view rest, Url& url) {
  std::size_t end = 0;
  while (end < rest.size() && !is_slash(rest[end]) && rest[end] != '?' && rest[end] != '#') ++end;
  auto authority = rest.substr(0, end);
  rest.remove_prefix(end);

  url.username.clear();
  url.password.clear();
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    auto userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    auto colon = userinfo.find(':');
    url.username = encoded(userinfo.substr(0, colon), EncodeSet::Userinfo);
    if (colon != std::string_view::npos) {
      url.password = encoded(userinfo.substr(colon + 1), EncodeSet::Userinfo);
    }
  }

  auto host = authority;
  std::string_view port;
  auto bracket = authority.rfind(']');
  auto colon = authority.rfind(':');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (auto r = parse_host(host, url); !r) return r.error();
  if (auto r = parse_port(port, url); !r) return r.error();

  auto query_at = rest.find_first_of("?#");
  auto path = rest.substr(0, query_at);
  std::vector<std::string> segments;
  if (!path.empty()) push_path(segments, path.substr(1));
  url.path = join_path(segments);
  url.query.reset();
  if (query_at != std::string_view::npos && rest[query_at] == '?') {
    auto query = rest.substr(query_at + 1);
    url.query = encoded(query.substr(0, query.find('#')), EncodeSet::Query);
  }
  return {};
}

// A reference without scheme and authority, resolved against `base`.
Url resolve_relative(std::string_view input, const Url& base) {
  Url url = base;
  auto fragment_at = input.find('#');
  input = input.substr(0, fragment_at);
  auto query_at = input.find('?');
  auto path = input.substr(0, query_at);
  std::optional<std::string> query;
  if (query_at != std::string_view::npos) {
    query = encoded(input.substr(query_at + 1), EncodeSet::Query);
  }

  if (path.empty()) {
    if (query_at != std::string_view::npos) url.query = std::move(query);
    return url;
  }
  std::vector<std::string> segments;
  if (is_slash(path.front())) {
    push_path(segments, path.substr(1));
  } else {
    segments = split_path(base.path);
    if (!segments.empty()) segments.pop_back();
    push_path(segments, path);
  }
  url.path = join_path(segments);
  url.query = std::move(query);
  return url;
}

std::string_view trim_c0_and_space(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// The input as the URL parser reads it: surrounding blanks and controls gone, tabs and line
// breaks removed.
std::string cleaned(std::string_view raw) {
  std::string input;
  input.reserve(raw.size());
  for (char c : trim_c0_and_space(raw)) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }
  return input;
}

// The length of the scheme that `input` starts with, or 0 when it has none.
std::size_t scheme_length(std::string_view input) {
  if (input.empty() || !is_alpha(input.front())) return 0;
  std::size_t end = 1;
  while (end < input.size() && (is_alpha(input[end]) || is_digit(input[end]) || input[end] == '+' ||
                                input[end] == '-' || input[end] == '.')) {
    ++end;
  }
  return end < input.size() && input[end] == ':' ? end : 0;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (is_digit(c)) return c - '0';
    c = lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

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
  auto input = cleaned(raw);
  auto length = scheme_length(input);
  if (length == 0) return std::nullopt;
  return lower(std::string_view(input).substr(0, length));
}

Result<Url> parse_url(std::string_view raw, const Url* base) {
  const std::string input = cleaned(raw);
  std::string_view rest = input;
  const std::size_t colon = scheme_length(rest);

  if (colon == 0) {
    if (!base) return make_error("relative URL without a base");
    if (rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1])) {
      Url url;
      url.scheme = base->scheme;
      while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
      if (auto r = parse_authority_and_rest(rest, url); !r) return r.error();
      return url;
    }
    return resolve_relative(rest, *base);
  }

  auto scheme = lower(rest.substr(0, colon));
  rest.remove_prefix(colon + 1);
  if (scheme != "http" && scheme != "https") {
    return make_error("URL scheme is not allowed: " + scheme);
  }
  // "http:path" relative to an http base is still a relative reference.
  if (base && base->scheme == scheme && (rest.empty() || !is_slash(rest.front()))) {
    return resolve_relative(rest, *base);
  }
  Url url;
  url.scheme = std::move(scheme);
  while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);
  if (auto r = parse_authority_and_rest(rest, url); !r) return r.error();
  return url;
}

}  // namespace nesk::proxy::forward
