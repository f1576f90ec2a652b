#include "host/windows_forms.h"

#include "host/settings_file.h"
#include "platform/windows/command_line.h"

namespace nesk::host {

WindowsShellOpen windows_open_action(std::string_view resolved_path) {
  return {"open", std::string(resolved_path)};
}

WindowsProcessStart windows_reveal_command(std::string_view resolved_path) {
  const std::string select = "/select," + std::string(resolved_path);
  return {"explorer", platform::windows::command_line({"explorer", select})};
}

std::string windows_settings_file_path(std::string_view roaming_app_data) {
  std::string path(roaming_app_data);
  if (!path.empty() && !path.ends_with('\\') && !path.ends_with('/')) path += '\\';
  path += APP_IDENTIFIER;
  path += '\\';
  path += SETTINGS_FILE_NAME;
  return path;
}

}  // namespace nesk::host
