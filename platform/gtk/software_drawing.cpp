#include "platform/gtk/software_drawing.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace nesk::platform::gtk {

bool lacks_render_node(const std::vector<std::string>& device_entries) {
  return std::none_of(device_entries.begin(), device_entries.end(),
                      [](const std::string& entry) { return entry.starts_with("renderD"); });
}

void prefer_processor_drawing_without_gpu() {
  std::vector<std::string> entries;
  std::error_code error;
  // A missing or unreadable directory means no render node.
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path().filename().string());
  }
  if (lacks_render_node(entries)) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
}

}  // namespace nesk::platform::gtk
