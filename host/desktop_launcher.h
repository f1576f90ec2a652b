#pragma once
// The Linux desktop's ways of opening and revealing: "xdg-open <path>" started from an argument list
// (never through a shell), and the file manager's ShowItems over D-Bus, falling back to opening the
// file's folder when no file manager answers.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/launcher.h"

namespace nesk::host {

// "file://" and the path with every byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string file_uri(std::string_view absolute_path);

class DesktopLauncher final : public Launcher {
 public:
  using StartProgram = std::function<Result<void>(const std::vector<std::string>& argv)>;
  // Returns at once; `done` runs later, on the main thread, with the file manager's answer.
  using ShowItems =
      std::function<void(const std::vector<std::string>& uris, std::function<void(Result<void>)> done)>;

  // Starts detached processes and calls the session bus.
  DesktopLauncher();
  DesktopLauncher(StartProgram start_program, ShowItems show_items);

  Result<void> open(const std::string& path) override;
  // Answers at once, before the file manager does. Should it fail, the folder is opened when that
  // is known; a failure to start the opener then can only go to standard error.
  Result<void> reveal(const std::string& path) override;

 private:
  StartProgram start_program_;
  ShowItems show_items_;
};

}  // namespace nesk::host
