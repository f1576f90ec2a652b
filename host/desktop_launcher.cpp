#include "host/desktop_launcher.h"

#include <cctype>
#include <cstdio>

#include "platform/core/path_components.h"
#include "platform/posix/file_manager.h"
#include "platform/posix/spawn.h"

namespace nesk::host {
namespace {

bool needs_no_escape(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string file_uri(std::string_view absolute_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char raw : absolute_path) {
    const auto c = static_cast<unsigned char>(raw);
    if (needs_no_escape(c)) {
      uri += raw;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0x0F];
    }
  }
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
  show_items_({file_uri(path)}, [start = start_program_, folder = std::move(folder)](Result<void> shown) {
    if (shown) return;
    if (const Result<void> opened = start({"xdg-open", folder}); !opened) {
      std::fprintf(stderr, "reveal %s: %s\n", folder.c_str(), opened.message().c_str());
    }
  });
  return {};
}

}  // namespace nesk::host
