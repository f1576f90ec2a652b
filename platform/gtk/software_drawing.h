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

// How many threads the engine paints with on the processor: one per processor, at most 8 (the engine
// ignores larger counts), or 0 when the number of processors is unknown. The engine's own choice is
// half the processors; with all of them, pictures arriving while the gallery scrolls slow fewer
// frames in the window (its 95th percentile frame about 15% shorter with 8 processors).
unsigned processor_painting_threads(unsigned processors);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 when the machine has no render node, unless it is set
// already; when the engine then draws on the processor, sets WEBKIT_SKIA_CPU_PAINTING_THREADS to
// processor_painting_threads, unless it is set already. Call before any other thread runs and before
// the first web view.
void prefer_processor_drawing_without_gpu();

// True when the web engine draws on the processor: WEBKIT_SKIA_ENABLE_CPU_RENDERING is 1, set by
// the user or by prefer_processor_drawing_without_gpu.
bool drawing_on_processor();

// Every page the content manager's views load carries data-drawing="processor" on its root element
// from the start, so its style sheets can choose cheaper effects.
void mark_pages_drawn_on_processor(WebKitUserContentManager* content_manager);

}  // namespace nesk::platform::gtk
