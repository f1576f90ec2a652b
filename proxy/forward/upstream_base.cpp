#include "proxy/forward/upstream_base.h"

namespace nesk::proxy::forward {
namespace {

// Characters that stand in a path or a query as they are: nothing to encode, decode or resolve.
bool plain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '!' || c == '$' || c == '&' || c == '(' || c == ')' || c == '*' ||
         c == '+' || c == ',' || c == ';' || c == '=' || c == ':' || c == '@';
}

// A path of "/"-led segments of plain characters, none of them empty, "." or "..".
bool plain_path(std::string_view path) {
  while (!path.empty()) {
    if (path.front() != '/') return false;
    path.remove_prefix(1);
    const std::size_t end = std::min(path.find('/'), path.size());
    const std::string_view segment = path.substr(0, end);
    if (segment.empty() || segment == "." || segment == "..") return false;
    for (const char c : segment) {
      if (!plain_char(c)) return false;
    }
    path.remove_prefix(end);
  }
  return true;
}

// A query of plain characters, "%" escapes as received, "/" and "?"; not empty.
bool plain_query(std::string_view query) {
  if (query.empty()) return false;
  for (const char c : query) {
    if (!plain_char(c) && c != '/' && c != '?' && c != '%') return false;
  }
  return true;
}

bool plain_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ':';
}

}  // namespace

UpstreamBase::UpstreamBase(std::string_view upstream) {
  while (!upstream.empty() && upstream.back() == '/') upstream.remove_suffix(1);
  std::string_view rest = upstream;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else {
    return;
  }
  // Lower-case host names and addresses with an optional port: no user name, no escapes, no
  // brackets, which the parser would rewrite.
  const std::size_t authority_end = std::min(rest.find('/'), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  if (authority.empty()) return;
  for (const char c : authority) {
    if (!plain_host_char(c)) return;
  }
  const std::string_view path = rest.substr(authority_end);
  if (!plain_path(path)) return;
  auto parsed = parse_url(upstream);
  if (!parsed || parsed->query || parsed->has_credentials()) return;
  // The parser must have read the path exactly as written, or the join would differ from it.
  if (parsed->path != (path.empty() ? std::string_view("/") : path)) return;
  parsed->path = std::string(path);
  base_ = std::move(*parsed);
}

std::optional<Url> UpstreamBase::join(std::string_view target) const {
  if (!base_) return std::nullopt;
  const std::size_t query_at = target.find('?');
  const std::string_view path = target.substr(0, query_at);
  if (path.empty() || !plain_path(path == "/" ? std::string_view() : path)) return std::nullopt;
  std::optional<std::string> query;
  if (query_at != std::string_view::npos) {
    const std::string_view text = target.substr(query_at + 1);
    if (!plain_query(text)) return std::nullopt;
    query.emplace(text);
  }
  Url url = *base_;
  url.path.append(path);
  url.query = std::move(query);
  return url;
}

}  // namespace nesk::proxy::forward
