/*
 * Chooses processor drawing for the web engine through environment variables read at startup, and
 * marks pages when it is in use. prefer_processor_drawing_without_gpu lists /dev/dri and passes
 * the names to lacks_render_node. It then sets the painting-thread count only when
 * drawing_on_processor reads the variable as "1". The window calls drawing_on_processor again
 * later to decide whether to add the page mark.
 */
#include "platform/gtk/software_drawing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "platform/gtk/gobject_ptr.h"

namespace nesk::platform::gtk {

bool lacks_render_node(const std::vector<std::string>& device_entries) {
  // An empty list, as from a missing /dev/dri, counts as lacking a render node.
  return std::none_of(device_entries.begin(), device_entries.end(),
                      [](const std::string& entry) { return entry.starts_with("renderD"); });
}

// For example, 4 processors give 4, 16 give 8, and an unknown count of 0 stays 0.
unsigned processor_painting_threads(unsigned processors) { return std::min(processors, 8U); }

void prefer_processor_drawing_without_gpu() {
  std::vector<std::string> entries;
  std::error_code error;
  // A missing or unreadable directory means no render node.
  for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path().filename().string());
  }
  // The last argument 0 makes setenv keep any value the user set already.
  if (lacks_render_node(entries)) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  if (!drawing_on_processor()) return;
  const unsigned threads = processor_painting_threads(std::thread::hardware_concurrency());
  if (threads > 0) ::setenv("WEBKIT_SKIA_CPU_PAINTING_THREADS", std::to_string(threads).c_str(), 0);
}

bool drawing_on_processor() {
  const char* value = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

void mark_pages_drawn_on_processor(WebKitUserContentManager* content_manager) {
  // At document start the root element exists and nothing has been styled yet.
  const UserScriptPtr script(
      webkit_user_script_new("document.documentElement.setAttribute('data-drawing', 'processor');",
                             WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                             nullptr, nullptr));
  webkit_user_content_manager_add_script(content_manager, script.get());
}

}  // namespace nesk::platform::gtk
