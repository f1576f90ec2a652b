#include "host/startup_line.h"

#include "platform/core/utf8.h"

namespace nesk::host {

std::string redact_url_password(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  const std::size_t authority_begin = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority_begin), url.size());
  const std::string_view authority = url.substr(authority_begin, authority_end - authority_begin);
  // The last "@" ends the user information: a password may hold an "@" of its own.
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos || colon + 1 == at) return std::string(url);
  std::string out(url.substr(0, authority_begin + colon + 1));
  out += "***";
  out += url.substr(authority_begin + at);
  return out;
}

std::string startup_line(std::string_view upstream, std::string_view ui_dir) {
  return "Nesk Rovov client \u2192 upstream " + redact_url_password(upstream) + ", ui " +
         platform::to_lossy_utf8(ui_dir) + "\n";
}

}  // namespace nesk::host
