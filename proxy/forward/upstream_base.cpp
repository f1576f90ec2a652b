#include "proxy/forward/upstream_base.h"

#include "platform/core/ascii.h"

namespace nesk::proxy::forward {
namespace {

// Characters that stand in a path or a query as they are: nothing to encode, decode or resolve.
bool plain_char(char c) {
  return platform::ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '!' || c == '$' ||
         c == '&' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=' || c == ':' ||
         c == '@';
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

}  // namespace

UpstreamBase::UpstreamBase(std::string_view upstream) {
  while (!upstream.empty() && upstream.back() == '/') upstream.remove_suffix(1);
  auto parsed = parse_url(upstream);
  if (!parsed) return;
  url_ = std::move(*parsed);
  // Written as the parser writes it (lower-case scheme and host, no default port, nothing to encode,
  // no dot segment, no query, fragment, user name or password): the joined text reads the same.
  const std::string written = url_->request_url();
  joinable_ = !url_->has_credentials() && !url_->query &&
              (written == upstream || (url_->path == "/" && written.substr(0, written.size() - 1) == upstream));
}

std::optional<Url> UpstreamBase::join(std::string_view target) const {
  if (!joinable_) return std::nullopt;
  const std::size_t query_at = target.find('?');
  const std::string_view path = target.substr(0, query_at);
  if (path.empty() || !plain_path(path == "/" ? std::string_view() : path)) return std::nullopt;
  std::optional<std::string> query;
  if (query_at != std::string_view::npos) {
    const std::string_view text = target.substr(query_at + 1);
    if (!plain_query(text)) return std::nullopt;
    query.emplace(text);
  }
  Url url = *url_;
  if (url.path == "/") url.path.clear();
  url.path.append(path);
  url.query = std::move(query);
  return url;
}

}  // namespace nesk::proxy::forward
