#pragma once
// What the host hands Windows for its file actions and where it keeps its settings there. Built and
// tested on every platform; a Windows back end passes these forms to the system as they are.

#include <string>
#include <string_view>

namespace nesk::host {

// Opening goes through the shell's "open" action on the file itself, never through a command
// interpreter, so no character of a file name can become a command.
struct WindowsShellOpen {
  std::string verb;
  std::string file;
};
WindowsShellOpen windows_open_action(std::string_view resolved_path);

// Revealing starts the file explorer with one argument, "/select," followed by the path.
struct WindowsProcessStart {
  std::string program;
  std::string command_line;  // as the new process receives it, program name first
};
WindowsProcessStart windows_reveal_command(std::string_view resolved_path);

// "<roaming application data>\com.nesk.rovov\server.url".
std::string windows_settings_file_path(std::string_view roaming_app_data);

}  // namespace nesk::host
