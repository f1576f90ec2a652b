#include "host/ui_dir.h"

#include "platform/core/files.h"
#include "platform/core/path_components.h"

namespace nesk::host {

std::string choose_ui_dir(const platform::Env& env, const std::optional<std::string>& resource_dir) {
  if (std::optional<std::string> chosen = env.get(UI_DIR_VARIABLE)) return *chosen;
  if (!resource_dir) return "./ui";
  const std::string bundled = platform::join_path(platform::join_path(*resource_dir, "_up_"), "ui");
  if (platform::path_exists(bundled)) return bundled;
  return platform::join_path(*resource_dir, "ui");
}

}  // namespace nesk::host
