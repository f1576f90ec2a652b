/*
 * Splits paths into components as text and builds comparison, parent, last-name and join
 * operations on them without touching the file system. The parts are views into the caller's text,
 * so a PathComponents must not outlive the string it came from.
 */
#include "platform/core/path_components.h"

#include <algorithm>

namespace nesk::platform {
namespace {

std::string assemble(bool absolute, const std::vector<std::string_view>& parts) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

bool same_components(const PathComponents& a, const PathComponents& b, std::size_t count) {
  return std::equal(a.parts.begin(), a.parts.begin() + count, b.parts.begin());
}

}  // namespace

PathComponents split_path(std::string_view path) {
  PathComponents out;
  out.absolute = !path.empty() && path.front() == '/';
  std::size_t pos = 0;
  // Running up to pos == size handles the piece after the last slash. "./a//./b/" gives ".", "a"
  // and "b", while "a/./b" drops its inner ".".
  while (pos <= path.size()) {
    const std::size_t slash = std::min(path.find('/', pos), path.size());
    const std::string_view part = path.substr(pos, slash - pos);
    const bool leading_dot = part == "." && pos == 0;
    if (!part.empty() && (part != "." || leading_dot)) out.parts.push_back(part);
    pos = slash + 1;
  }
  return out;
}

bool same_path(std::string_view a, std::string_view b) {
  const PathComponents left = split_path(a);
  const PathComponents right = split_path(b);
  return left.absolute == right.absolute && left.parts.size() == right.parts.size() &&
         same_components(left, right, left.parts.size());
}

bool path_starts_with(std::string_view path, std::string_view base) {
  const PathComponents whole = split_path(path);
  const PathComponents prefix = split_path(base);
  // The root counts as a component of its own: only the empty path is a prefix of both kinds.
  if (prefix.absolute != whole.absolute && (prefix.absolute || !prefix.parts.empty())) return false;
  return prefix.parts.size() <= whole.parts.size() &&
         same_components(prefix, whole, prefix.parts.size());
}

// "a" gives "", "/a" gives "/", and "a/.." gives "a", since ".." is only text here.
std::optional<std::string> parent_path(std::string_view path) {
  PathComponents components = split_path(path);
  if (components.parts.empty()) return std::nullopt;
  components.parts.pop_back();
  return assemble(components.absolute, components.parts);
}

std::optional<std::string> file_name(std::string_view path) {
  const PathComponents components = split_path(path);
  if (components.parts.empty()) return std::nullopt;
  const std::string_view last = components.parts.back();
  if (last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::string join_path(std::string_view base, std::string_view rest) {
  if (base.empty() || (!rest.empty() && rest.front() == '/')) return std::string(rest);
  std::string out(base);
  // An empty `rest` still gets the separator: "a" and "" give "a/".
  if (out.back() != '/') out += '/';
  out += rest;
  return out;
}

}  // namespace nesk::platform
