#include "proxy/forward/response_head.h"

#include "platform/core/ascii.h"
#include "platform/core/trim.h"
#include "proxy/forward/field_rules.h"
#include "proxy/header_util.h"

namespace nesk::proxy::forward {
namespace {

int parse_status(std::string_view line) {
  auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    if (status > 99'999) return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

}  // namespace

bool ResponseHead::add_line(std::string_view line) {
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  if (line.empty()) return true;
  if (line.starts_with("HTTP/")) {
    status_ = parse_status(line);
    fields_.clear();
    // Room for the fields of a usual answer at once, rather than grown one doubling at a time.
    fields_.reserve(16);
    return false;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // A folded line continues the previous field's value, joined by one space.
    auto more = platform::trim_blanks(line);
    if (!fields_.empty() && !more.empty()) {
      auto& value = fields_.back().second;
      if (!value.empty()) value += ' ';
      value += more;
    }
    return false;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  fields_.emplace_back(std::string(line.substr(0, colon)),
                       std::string(platform::trim_blanks(line.substr(colon + 1))));
  return false;
}

std::string_view ResponseHead::field(std::string_view name) const {
  for (const auto& [key, value] : fields_) {
    if (platform::iequals(key, name)) return value;
  }
  return {};
}

}  // namespace nesk::proxy::forward
