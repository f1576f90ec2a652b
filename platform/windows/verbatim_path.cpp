/*
 * Converts between ordinary absolute Windows paths and their verbatim form by adding or removing
 * the "\\?\" or "\\?\UNC\" prefix, and turns forward slashes into backslashes when adding it.
 */
#include "platform/windows/verbatim_path.h"

#include <cctype>

namespace nesk::platform::windows {
namespace {

constexpr std::string_view kVerbatim = "\\\\?\\";
constexpr std::string_view kVerbatimUnc = "\\\\?\\UNC\\";

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A drive letter, a colon and a separator: "C:\x" and "C:/x" qualify, while the drive-relative
// "C:x" does not.
bool is_drive_absolute(std::string_view path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         is_separator(path[2]);
}

// Two leading separators not followed by "?" or ".", so verbatim and device paths are not taken as
// UNC.
bool is_unc(std::string_view path) {
  return path.size() > 2 && is_separator(path[0]) && is_separator(path[1]) && path[2] != '?' &&
         path[2] != '.';
}

// The verbatim form takes the path literally, so "/" must already be "\".
std::string with_backslashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace

bool has_verbatim_prefix(std::string_view path) { return path.starts_with(kVerbatim); }

std::string to_verbatim_path(std::string_view path) {
  if (has_verbatim_prefix(path)) return std::string(path);
  if (is_drive_absolute(path)) return std::string(kVerbatim) + with_backslashes(path);
  // The two leading separators give way to the prefix: "//srv/share/x" gives
  // "\\?\UNC\srv\share\x".
  if (is_unc(path)) return std::string(kVerbatimUnc) + with_backslashes(path.substr(2));
  return std::string(path);
}

std::string strip_verbatim_prefix(std::string_view path) {
  if (path.starts_with(kVerbatimUnc)) return "\\\\" + std::string(path.substr(kVerbatimUnc.size()));
  if (has_verbatim_prefix(path) && is_drive_absolute(path.substr(kVerbatim.size()))) {
    return std::string(path.substr(kVerbatim.size()));
  }
  return std::string(path);
}

}  // namespace nesk::platform::windows
