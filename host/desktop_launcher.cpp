/*
 * Implements the desktop launcher over two injected functions: one starts a program from an
 * argument list, the other asks the file manager to show URIs. The default constructor plugs in
 * the platform's detached spawn and file-manager call.
 */
#include "host/desktop_launcher.h"

#include <cstdio>

#include "platform/core/ascii.h"
#include "platform/core/path_components.h"
#include "platform/core/percent_encode.h"
#include "platform/posix/file_manager.h"
#include "platform/posix/spawn.h"

namespace nesk::host {

std::string file_uri(std::string_view absolute_path) {
  std::string uri = "file://";
  platform::append_percent_encoded(uri, absolute_path, [](unsigned char c) {
    return platform::ascii_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
  });
  return uri;
}

DesktopLauncher::DesktopLauncher()
    : DesktopLauncher(platform::spawn_detached, platform::show_items_in_file_manager) {}

DesktopLauncher::DesktopLauncher(StartProgram start_program, ShowItems show_items)
    : start_program_(std::move(start_program)), show_items_(std::move(show_items)) {}

Result<void> DesktopLauncher::open(const std::string& path) { return start_program_({"xdg-open", path}); }

Result<void> DesktopLauncher::reveal(const std::string& path) {
  // Without a file manager on the bus the folder is the next best thing to show.
  std::string folder = platform::parent_path(path).value_or(path);
  // The completion holds its own copies of the starter and the folder because it runs after reveal
  // has returned; a success from the file manager ends it there.
  show_items_({file_uri(path)}, [start = start_program_, folder = std::move(folder)](Result<void> shown) {
    if (shown) return;
    if (const Result<void> opened = start({"xdg-open", folder}); !opened) {
      std::fprintf(stderr, "reveal %s: %s\n", folder.c_str(), opened.message().c_str());
    }
  });
  // Success here means only that the request was handed to the file manager.
  return {};
}

}  // namespace nesk::host
