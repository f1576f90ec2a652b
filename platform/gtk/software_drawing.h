#pragma once
// Without a graphics processor the web engine's accelerated drawing runs on the software OpenGL
// rasterizer, which costs several times what the engine's own processor drawing does: in a window
// under a virtual display, scrolling the gallery took twice as long per frame and the first pictures
// three times as long. On such machines the engine is asked to draw on the processor, and the pages
// are told so: some effects (a blurred shadow under every card) cost far more there than on a
// graphics processor.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace nesk::platform::gtk {

// True when none of the entries of the device directory (/dev/dri) is a render node, that is when no
// graphics processor can take the engine's drawing.
bool lacks_render_node(const std::vector<std::string>& device_entries);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 when the machine has no render node, unless it is set
// already; call before any other thread runs and before the first web view.
void prefer_processor_drawing_without_gpu();

// True when the web engine draws on the processor: WEBKIT_SKIA_ENABLE_CPU_RENDERING is 1, set by
// the user or by prefer_processor_drawing_without_gpu.
bool drawing_on_processor();

// Every page the content manager's views load carries data-drawing="processor" on its root element
// from the start, so its style sheets can choose cheaper effects.
void mark_pages_drawn_on_processor(WebKitUserContentManager* content_manager);

}  // namespace nesk::platform::gtk
