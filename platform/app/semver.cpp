/*
 * Parses a version text into a numeric core, pre-release identifiers and build identifiers, and
 * fails with a message that quotes the whole text. The build part is cut at the first "+" before
 * the pre-release is cut at the first "-". So "1.0.0+a-b" has build "a-b" and no pre-release,
 * while "1.0.0-rc-1" has the single pre-release identifier "rc-1".
 */
#include "platform/app/semver.h"

#include <algorithm>
#include <charconv>

namespace nesk::platform {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

bool has_leading_zero(std::string_view digits) { return digits.size() > 1 && digits[0] == '0'; }

// A number past 64 bits fails through from_chars. "0" passes; "00" and "01" do not.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || has_leading_zero(s)) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Empty pieces are kept, so "" gives one empty part and "a..b" gives three, which the identifier
// test then rejects.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = s.find(sep, at);
    parts.push_back(s.substr(at, next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  const auto invalid = [&] { return make_error("invalid semantic version: " + std::string(text)); };
  SemVer v;

  std::string_view core = text;
  const std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    for (std::string_view id : split(core.substr(plus + 1), '.')) {
      if (!is_identifier(id)) return invalid();
      v.build.emplace_back(id);
    }
    core = core.substr(0, plus);
  }
  const std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view id : split(core.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers may not have leading zeros, but build identifiers may, so
      // "1.0.0+007" parses.
      if (!is_identifier(id) || (is_digits(id) && has_leading_zero(id))) return invalid();
      v.pre_release.emplace_back(id);
    }
    core = core.substr(0, dash);
  }
  const auto numbers = split(core, '.');
  if (numbers.size() != 3 || !parse_number(numbers[0], v.major) ||
      !parse_number(numbers[1], v.minor) || !parse_number(numbers[2], v.patch)) {
    return invalid();
  }
  return v;
}

}  // namespace nesk::platform
