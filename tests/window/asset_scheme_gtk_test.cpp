// The app's own scheme serving the embedded copy of the front end; needs a display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/gtk/web_context.h"
#include "tests/window/main_loop.h"

namespace nesk::platform::gtk {
namespace {

// Wraps text as the byte vector a lookup answers with; the optional here always holds a value, so
// it always means a hit, never a miss.
std::optional<std::vector<std::uint8_t>> bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A web view whose context serves `lookup` on the app's scheme.
struct SchemeView {
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitWebView> view;
};

// Builds the context with its first two options left empty, the scheme name "nesk" and the given
// lookup, then makes a view bound to that context through its "web-context" property; the context
// is the first field, so it exists before the view is made.
SchemeView scheme_view(AssetLookup lookup) {
  SchemeView made{create_web_context(WebContextOptions{std::nullopt, std::nullopt, "nesk", std::move(lookup)}), {}};
  made.view = adopt(WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", made.context.get(), nullptr)));
  return made;
}

// A null title (none set yet) counts as no match, so the wait goes on instead of passing null to
// strcmp.
bool has_title(WebKitWebView* view, const char* expected) {
  const char* title = webkit_web_view_get_title(view);
  return title != nullptr && std::strcmp(title, expected) == 0;
}

// The page loads index.html, which loads app.js, whose script fetches a missing file and then a
// throwing one and writes both statuses into the title; the title is the only signal the test
// waits on.
TEST(AssetSchemeGtk, ServesTheStoreAndAnswersMissesWith404AndFailuresWith500) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  std::vector<std::string> asked;
  const SchemeView made = scheme_view([&asked](std::string_view path) -> std::optional<std::vector<std::uint8_t>> {
        asked.emplace_back(path);
        if (path == "/index.html") {
          return bytes("<!doctype html><title>embedded</title><script src=\"/app.js\"></script>");
        }
        if (path == "/app.js") {
          return bytes("fetch('/missing.css').then(async (miss) => {"
                       "  const broken = await fetch('/broken.css');"
                       "  document.title = 'served, miss ' + miss.status + ', broken ' + broken.status; });");
        }
        // A lookup that throws fails its own request; the program goes on.
        if (path == "/broken.css") throw std::bad_alloc();
        return std::nullopt;
      });
  WebKitWebView* view = made.view.get();
  webkit_web_view_load_uri(view, "nesk://localhost/");
  // spin_until's default of 60 seconds applies; on time-out the current title is printed to show
  // how far the chain of loads got.
  ASSERT_TRUE(spin_until([&] { return has_title(view, "served, miss 404, broken 500"); }))
      << webkit_web_view_get_title(view);
  // The exact list and order show that "/" was asked for as "/index.html" and that each request
  // reached the lookup once.
  EXPECT_EQ(asked, (std::vector<std::string>{"/index.html", "/app.js", "/missing.css", "/broken.css"}));
}


// A page of an http origin embeds a nesk frame and fetches a nesk file; neither may reach the
// lookup.
TEST(AssetSchemeGtk, PagesOfOtherOriginsCannotReachIt) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  std::vector<std::string> asked;
  const SchemeView made = scheme_view([&asked](std::string_view path) -> std::optional<std::vector<std::uint8_t>> {
    asked.emplace_back(path);
    return bytes("<!doctype html><title>embedded</title>");
  });
  WebKitWebView* view = made.view.get();
  webkit_web_view_load_html(view,
                            "<!doctype html><iframe src=\"nesk://localhost/index.html\"></iframe><script>"
                            "fetch('nesk://localhost/app.js').then(() => 'read', () => 'refused')"
                            "  .then((outcome) => { document.title = 'fetch ' + outcome; });"
                            "</script>",
                            "http://127.0.0.1:1420/");
  // The fetch's rejection handler writes "fetch refused"; a fetch that succeeded would write
  // "fetch read" and the wait would time out.
  ASSERT_TRUE(spin_until([&] { return has_title(view, "fetch refused"); })) << webkit_web_view_get_title(view);
  // A refused frame fires no event to wait for; a lookup it caused would come within this pause.
  spin_until([] { return false; }, 500);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace nesk::platform::gtk
