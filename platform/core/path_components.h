#pragma once
// POSIX paths taken component by component: repeated "/" and inner "." are skipped, a trailing "/"
// adds no empty component, and ".." is kept as written. Prefix tests compare whole components, so
// "/Volumes/Art2" is not under "/Volumes/Art".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nesk::platform {

struct PathComponents {
  bool absolute = false;
  // A "." stays only as the first component of a relative path that starts with it.
  std::vector<std::string_view> parts;
};

PathComponents split_path(std::string_view path);

bool same_path(std::string_view a, std::string_view b);
bool path_starts_with(std::string_view path, std::string_view base);

// The path without its last component; none for "/" and "".
std::optional<std::string> parent_path(std::string_view path);

// The last component when it names an entry; none when it is "." or "..", or when there is none.
std::optional<std::string> file_name(std::string_view path);

// `rest` appended with one "/" between; an absolute `rest` replaces `base`, an empty `base` adds nothing.
std::string join_path(std::string_view base, std::string_view rest);

}  // namespace nesk::platform
