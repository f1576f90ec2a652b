#pragma once
// Windows extended-length ("verbatim") paths: "\\?\C:\dir" and "\\?\UNC\server\share\dir". Canonical
// paths on Windows come in this form, and ordinary paths do not share a first component with it.

#include <string>
#include <string_view>

namespace nesk::platform::windows {

bool has_verbatim_prefix(std::string_view path);

// "C:\x" gives "\\?\C:\x", "\\server\share\x" gives "\\?\UNC\server\share\x"; a path already in
// that form, or one that is not absolute, comes back unchanged.
std::string to_verbatim_path(std::string_view path);

// The inverse: the ordinary form of a verbatim drive or UNC path; other paths come back unchanged.
std::string strip_verbatim_prefix(std::string_view path);

}  // namespace nesk::platform::windows
