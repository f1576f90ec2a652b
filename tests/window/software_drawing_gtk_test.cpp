// Pages of a web view drawn on the processor learn it before their own scripts run; needs a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/software_drawing.h"
#include "tests/window/main_loop.h"

namespace nesk::platform::gtk {
namespace {

// The page's first script copies the root element's mark into the title.
std::string mark_seen_by_page(WebKitUserContentManager* content_manager) {
  const GObjectPtr<WebKitWebView> view =
      adopt(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content_manager, nullptr)));
  webkit_web_view_load_html(
      view.get(),
      "<!doctype html><script>document.title = document.documentElement.getAttribute('data-drawing') || 'none'"
      "</script>",
      "http://127.0.0.1:1420/");
  std::string title;
  spin_until([&] {
    const char* now = webkit_web_view_get_title(view.get());
    title = now != nullptr ? now : "";
    return !title.empty();
  });
  return title;
}

TEST(ProcessorDrawingGtk, MarksTheRootElementBeforeThePageRuns) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  const GObjectPtr<WebKitUserContentManager> marked = adopt(webkit_user_content_manager_new());
  mark_pages_drawn_on_processor(marked.get());
  EXPECT_EQ(mark_seen_by_page(marked.get()), "processor");

  const GObjectPtr<WebKitUserContentManager> plain = adopt(webkit_user_content_manager_new());
  EXPECT_EQ(mark_seen_by_page(plain.get()), "none");
}

}  // namespace
}  // namespace nesk::platform::gtk
