#include "proxy/forward/field_rules.h"

#include <array>
#include <string>

namespace nesk::proxy::forward {
namespace {

constexpr std::array<std::string_view, 9> kHopByHop = {
    "connection", "keep-alive", "proxy-authenticate", "proxy-authorization", "proxy-connection",
    "te",         "trailer",    "transfer-encoding",  "upgrade"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool is_tchar(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_hop_by_hop_name(std::string_view name) {
  if (name.size() > 19) return false;  // longer than the longest entry
  char buffer[19];
  for (std::size_t i = 0; i < name.size(); ++i) buffer[i] = lower(name[i]);
  return is_hop_by_hop(std::string_view(buffer, name.size()));
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

bool is_field_value(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

bool is_hop_by_hop(std::string_view lower_name) {
  for (auto name : kHopByHop) {
    if (name == lower_name) return true;
  }
  return false;
}

bool same_field_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

HeaderList upstream_request_fields(const HeaderList& page_fields) {
  HeaderList out;
  out.reserve(page_fields.size());
  for (const auto& [name, value] : page_fields) {
    if (!is_token(name) || is_hop_by_hop_name(name) || same_field_name(name, "host")) continue;
    auto trimmed = trim_blanks(value);
    if (!is_field_value(trimmed)) continue;
    out.emplace_back(name, std::string(trimmed));
  }
  return out;
}

HeaderList page_answer_fields(const HeaderList& upstream_fields) {
  HeaderList out;
  out.reserve(upstream_fields.size());
  for (const auto& [name, value] : upstream_fields) {
    if (!is_token(name) || is_hop_by_hop_name(name) || !is_field_value(value)) continue;
    out.emplace_back(name, value);
  }
  return out;
}

int page_status(int upstream_status) {
  return upstream_status >= 100 && upstream_status <= 999 ? upstream_status : 200;
}

}  // namespace nesk::proxy::forward
