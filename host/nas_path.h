#pragma once
// The mapping of a server file path onto the local NAS mount: the server's prefix is swapped for the
// mount's, and the result is canonicalised and checked before a file action may use it.

#include <string>
#include <string_view>

#include "platform/core/env.h"
#include "platform/core/result.h"

namespace nesk::host {

inline constexpr std::string_view NAS_PATH_PREFIX_VARIABLE = "NESK_NAS_PATH_PREFIX";
inline constexpr std::string_view NAS_MOUNT_PREFIX_VARIABLE = "NESK_NAS_MOUNT_PREFIX";
inline constexpr std::string_view DEFAULT_NAS_PATH_PREFIX = "/share/Art";
inline constexpr std::string_view DEFAULT_NAS_MOUNT_PREFIX = "/Volumes/Art";

// Each variable exactly as given (untrimmed, even when empty), else its default; read at every call.
std::string nas_path_prefix(const platform::Env& env);
std::string nas_mount_prefix(const platform::Env& env);

// The two prefixes of one resolution, read together.
struct NasMapping {
  std::string path_prefix;
  std::string mount_prefix;
};
NasMapping nas_mapping(const platform::Env& env);

// The local path for a server path. Trailing "/" and "\" of both prefixes do not count; the prefix
// must be followed by "/" or "\" (the rest's "\" become "/") or be the whole path, which gives the
// mount prefix as given. A path outside the prefix comes back unchanged.
std::string map_nas_path(std::string_view path, std::string_view path_prefix, std::string_view mount_prefix);

// The canonical local path of an existing file, or the refusal the page shows. A mapped path must
// stay under the canonical mount, also through "..", "//" and symbolic links. Asks the file system,
// which for a network share may take as long as its server does: not for the window's thread.
Result<std::string> resolve_nas_path(std::string_view path, const NasMapping& mapping);
Result<std::string> resolve_nas_path(std::string_view path, const platform::Env& env);

}  // namespace nesk::host
