#include "host/file_commands.h"

#include "host/nas_path.h"

namespace nesk::host {

Result<void> open_file(std::string_view path, const platform::Env& env, Launcher& launcher) {
  const Result<std::string> resolved = resolve_nas_path(path, env);
  if (!resolved) return resolved.error();
  return launcher.open(*resolved);
}

Result<void> reveal_file(std::string_view path, const platform::Env& env, Launcher& launcher) {
  const Result<std::string> resolved = resolve_nas_path(path, env);
  if (!resolved) return resolved.error();
  return launcher.reveal(*resolved);
}

}  // namespace nesk::host
