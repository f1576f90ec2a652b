/*
 * Maps a server path onto the local mount by swapping a prefix read from the environment, then
 * confirms the result through the file system. The anchor (the file itself, or its folder when the
 * file is missing) is canonicalised, a mapped result must stay under the canonical mount, and the
 * final path must exist. Each failure becomes a refusal message for the page.
 */
#include "host/nas_path.h"

#include <algorithm>

#include "platform/core/files.h"
#include "platform/core/path_components.h"
#include "platform/core/utf8.h"

namespace nesk::host {
namespace {

std::string_view without_trailing_separators(std::string_view prefix) {
  while (prefix.ends_with('/') || prefix.ends_with('\\')) prefix.remove_suffix(1);
  return prefix;
}

std::string display(std::string_view path) { return platform::to_lossy_utf8(path); }

}  // namespace

std::string nas_path_prefix(const platform::Env& env) {
  return env.get(NAS_PATH_PREFIX_VARIABLE).value_or(std::string(DEFAULT_NAS_PATH_PREFIX));
}

std::string nas_mount_prefix(const platform::Env& env) {
  return env.get(NAS_MOUNT_PREFIX_VARIABLE).value_or(std::string(DEFAULT_NAS_MOUNT_PREFIX));
}

std::string map_nas_path(std::string_view path, std::string_view path_prefix, std::string_view mount_prefix) {
  const std::string_view p = without_trailing_separators(path_prefix);
  const std::string_view m = without_trailing_separators(mount_prefix);
  // Returns the mount as given, including any trailing separators it carries.
  if (path == p) return std::string(mount_prefix);
  if (!path.starts_with(p) || path.size() == p.size()) return std::string(path);
  // The character after the prefix decides the match: "/share/Art/x" and "/share/Art\x" map, while
  // "/share/Artwork" does not and comes back unchanged.
  const char separator = path[p.size()];
  std::string rest(path.substr(p.size() + 1));
  // With prefix "/share/Art" and mount "/Volumes/Art", the path "/share/Art/a/b.psd" gives the
  // rest "a/b.psd", which is joined onto "/Volumes/Art".
  if (separator == '/') return platform::join_path(m, rest);
  if (separator == '\\') {
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return platform::join_path(m, rest);
  }
  return std::string(path);
}

NasMapping nas_mapping(const platform::Env& env) { return NasMapping{nas_path_prefix(env), nas_mount_prefix(env)}; }

Result<std::string> resolve_nas_path(std::string_view path, const platform::Env& env) {
  return resolve_nas_path(path, nas_mapping(env));
}

Result<std::string> resolve_nas_path(std::string_view path, const NasMapping& mapping) {
  const std::string& mount = mapping.mount_prefix;
  const std::string local = map_nas_path(path, mapping.path_prefix, mount);

  // A missing file is looked for through its folder, so that a reachable folder and a missing
  // mount get different messages.
  std::string anchor = local;
  bool anchor_is_local = true;
  // When the local path is missing, its parent is canonicalised instead and the name is added
  // back, so the candidate can still be checked against the mount.
  if (!platform::path_exists(local)) {
    if (std::optional<std::string> parent = platform::parent_path(local)) {
      anchor = std::move(*parent);
      anchor_is_local = false;
    }
  }
  const Result<std::string> canonical = platform::canonical_path(anchor);
  if (!canonical) {
    return make_error("Path not reachable on this machine: " + display(local) + ". Expected mount at " +
                      mount + ".");
  }

  std::string candidate = *canonical;
  if (!anchor_is_local) {
    const std::optional<std::string> name = platform::file_name(local);
    if (!name) return make_error("invalid path");
    candidate = platform::join_path(candidate, *name);
  }

  // Only a path that the mapping changed is held under the mount; a path outside the prefix is
  // still canonicalised and must exist.
  if (!platform::same_path(local, path)) {
    const Result<std::string> canonical_mount = platform::canonical_path(mount);
    // Falls back to the mount as written when it cannot be canonicalised.
    const std::string root = canonical_mount ? *canonical_mount : mount;
    // Only a check of the canonical form catches "..", "//" and links that leave the mount.
    if (!platform::path_starts_with(candidate, root)) {
      return make_error("Refusing to open path outside " + display(root) + ": " + display(candidate));
    }
  }

  if (!platform::path_exists(candidate)) {
    return make_error("File not found on this machine: " + display(candidate) + ". Check the SMB mount at " +
                      mount + ".");
  }
  return candidate;
}

}  // namespace nesk::host
