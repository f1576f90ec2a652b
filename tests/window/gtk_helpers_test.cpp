/*
 * Table-driven unit tests of the GTK layer's helpers that need no display. They cover accelerator
 * text turned into GTK keys and masks, which predefined menu items are shown or bound, request
 * paths turned into asset-store keys, and the verdict on each navigation. They also cover the
 * proxy exemption list and the choice of processor drawing and its thread count. Each case runs
 * through one function and prints its input on failure. The drawing tests change the process
 * environment and unset both variables at the end, so later tests start clean.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/loopback_proxy.h"
#include "platform/gtk/menu_bar.h"
#include "platform/gtk/software_drawing.h"
#include "platform/gtk/window.h"

namespace nesk::platform::gtk {
namespace {

// "CmdOrCtrl" and "Ctrl" become the Control mask, "Alt" the Mod1 mask, letters their lowercase
// key, and names such as "PageUp", "Plus" and "Enter" their GDK keys.
TEST(GtkAccelerators, MapKeysAndModifiers) {
  const struct {
    const char* text;
    guint key;
    int modifiers;
  } cases[] = {
      {"CmdOrCtrl+R", GDK_KEY_r, GDK_CONTROL_MASK},
      {"CmdOrCtrl+Shift+R", GDK_KEY_r, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"CmdOrCtrl+Alt+I", GDK_KEY_i, GDK_CONTROL_MASK | GDK_MOD1_MASK},
      {"Super+F5", GDK_KEY_F5, GDK_SUPER_MASK},
      {"Ctrl+PageUp", GDK_KEY_Page_Up, GDK_CONTROL_MASK},
      {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"Enter", GDK_KEY_Return, 0},
      {"Ctrl+1", GDK_KEY_1, GDK_CONTROL_MASK},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced unchecked, so every text in the table must parse.
    const Result<GtkAccelerator> accel = to_gtk_accelerator(*parse_accelerator(c.text));
    ASSERT_TRUE(accel.ok()) << c.text;
    EXPECT_EQ(accel->key, c.key) << c.text;
    // Compared as int so the table can use plain mask sums, with 0 for no modifier.
    EXPECT_EQ(static_cast<int>(accel->modifiers), c.modifiers) << c.text;
  }
}

// Hide Others and Show All are left out of this menu, while Hide is shown.
TEST(GtkAccelerators, PredefinedItems) {
  EXPECT_FALSE(shows_predefined(PredefinedItem::HideOthers));
  EXPECT_FALSE(shows_predefined(PredefinedItem::ShowAll));
  EXPECT_TRUE(shows_predefined(PredefinedItem::Hide));
  // The keys the web view handles itself are shown, never bound: the page keeps their events.
  for (PredefinedItem kind : {PredefinedItem::Cut, PredefinedItem::Copy, PredefinedItem::Paste,
                              PredefinedItem::SelectAll}) {
    EXPECT_TRUE(predefined_shortcut(kind).has_value());
    EXPECT_FALSE(binds_shortcut(kind));
  }
  for (PredefinedItem kind : {PredefinedItem::Undo, PredefinedItem::Redo, PredefinedItem::Quit,
                              PredefinedItem::CloseWindow}) {
    EXPECT_TRUE(predefined_shortcut(kind).has_value());
    EXPECT_TRUE(binds_shortcut(kind));
  }
}

// An empty path, "/" and a path ending in a slash map to index.html in that directory. Percent
// escapes are decoded, multi-byte UTF-8 included. An escaped NUL or a malformed escape gives no
// key. An escaped leading slash, "%2F", gives the same key as a plain one.
TEST(AssetScheme, RequestPathsToStoreKeys) {
  const struct {
    const char* path;
    std::optional<std::string> key;
  } cases[] = {
      {"/index.html", "/index.html"},
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/sub/", "/sub/index.html"},
      {"/a%20b.png", "/a b.png"},
      {"/caf%C3%A9.txt", "/caf\xC3\xA9.txt"},
      {"/a%00b", std::nullopt},
      {"/a%zzb", std::nullopt},
      {"%2Findex.html", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_key_for(c.path), c.key) << c.path;
}

// Host names match case-insensitively; a different port, https instead of http, or user
// credentials make an address not the window's own, so it goes to the browser when the user asked
// for it and is refused otherwise.
TEST(Navigation, TheWindowShowsItsOwnPagesOnly) {
  constexpr RemoteOrigin kOrigins[] = {{"http", "127.0.0.1", 1420}, {"http", "localhost", 1420}};
  const WindowPages pages{kOrigins, "nesk"};
  using enum NavigationStep;
  using enum NavigationVerdict;
  const struct {
    const char* uri;
    NavigationStep step;
    NavigationVerdict verdict;
  } cases[] = {
      {"http://127.0.0.1:1420/?q=1#x", user_navigation, load},
      {"http://LOCALHOST:1420/help.html", other_navigation, load},
      // One window: a page of its own asked for in a new window is shown in this one.
      {"http://127.0.0.1:1420/help.html", new_window, load},
      {"nesk://localhost/index.html", other_navigation, load},
      // Every other web address the user asks for belongs in the browser; what a frame, a script or
      // a redirect asks for on its own goes nowhere.
      {"https://evidence.example/report?id=1", new_window, open_in_browser},
      {"https://evidence.example/report?id=1", user_navigation, open_in_browser},
      {"https://evidence.example/report?id=1", other_navigation, refuse},
      {"http://127.0.0.1:1421/", user_navigation, open_in_browser},
      {"https://127.0.0.1:1420/", user_navigation, open_in_browser},
      {"http://127.0.0.1:14200/", other_navigation, refuse},
      {"http://user:pw@127.0.0.1:1420/", user_navigation, open_in_browser},
      {"http://user:pw@127.0.0.1:1420/", other_navigation, refuse},
      // Other schemes go nowhere; files dropped on the window among them.
      {"file:///etc/passwd", other_navigation, refuse},
      {"FILE:///home/x/art.psd", user_navigation, refuse},
      {"file:///home/x/art.psd", new_window, refuse},
      {"mailto:someone@example.test", user_navigation, refuse},
      {"ftp://files.example/x", user_navigation, refuse},
      {"data:text/html,<p>x</p>", other_navigation, refuse},
      {"javascript:alert(1)", user_navigation, refuse},
      {"", other_navigation, refuse},
      // Empty frames, and files the page made itself for download.
      {"about:blank", other_navigation, load},
      {"about:srcdoc", other_navigation, load},
      {"about:blank", new_window, refuse},
      {"blob:http://127.0.0.1:1420/0d6c5e0a", user_navigation, load},
      {"blob:https://evil.example/0d6c5e0a", other_navigation, refuse},
  };
  for (const auto& c : cases) {
    // The step is printed as its number, since the enum has no printer.
    EXPECT_EQ(judge_navigation(pages, c.uri, c.step), c.verdict) << c.uri << " " << static_cast<int>(c.step);
  }
}

}  // namespace
}  // namespace nesk::platform::gtk

namespace nesk::platform::gtk {
namespace {

TEST(LoopbackProxy, LoopbackHostsAreAddedOnce) {
  EXPECT_EQ(with_loopback_exempted(std::nullopt), "localhost,127.0.0.1,::1");
  EXPECT_EQ(with_loopback_exempted(""), "localhost,127.0.0.1,::1");
  EXPECT_EQ(with_loopback_exempted("corp.example"), "corp.example,localhost,127.0.0.1,::1");
  EXPECT_EQ(with_loopback_exempted("localhost, 127.0.0.1,"), "localhost, 127.0.0.1,::1");
  EXPECT_EQ(with_loopback_exempted("127.0.0.10,localhost.evil"), "127.0.0.10,localhost.evil,localhost,127.0.0.1,::1");
  EXPECT_EQ(with_loopback_exempted("*"), "*");
}

// A "renderD" name such as renderD128 or renderD129 means a render node exists; "card0" alone, an
// empty directory, or a name that only contains "renderD" means it is lacking.
TEST(SoftwareDrawing, OnlyARenderNodeCountsAsAGraphicsProcessor) {
  const struct {
    std::vector<std::string> entries;
    bool lacks;
  } cases[] = {
      {{}, true},
      {{"card0"}, true},
      {{"by-path", "card0", "renderD128"}, false},
      {{"renderD129"}, false},
      {{"xrenderD128"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(lacks_render_node(c.entries), c.lacks) << ::testing::PrintToString(c.entries);
}

// Only the exact value "1" means processor drawing; unset, "0", empty and "yes" all mean it does
// not.
TEST(SoftwareDrawing, OnlyTheEngineSettingOfOneMeansProcessorDrawing) {
  const struct {
    const char* value;
    bool processor;
  } cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"", false}, {"yes", false}};
  for (const auto& c : cases) {
    if (c.value != nullptr) {
      ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.value, 1);
    } else {
      ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    }
    EXPECT_EQ(drawing_on_processor(), c.processor) << (c.value != nullptr ? c.value : "unset");
  }
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
}

// One thread per processor, capped at 8: 9 or 64 processors give 8, and 0 gives 0.
TEST(SoftwareDrawing, PaintsWithOneThreadPerProcessorUpToTheEnginesLimit) {
  const struct {
    unsigned processors;
    unsigned threads;
  } cases[] = {{0, 0}, {1, 1}, {4, 4}, {8, 8}, {9, 8}, {64, 8}};
  for (const auto& c : cases) EXPECT_EQ(processor_painting_threads(c.processors), c.threads) << c.processors;
}

// The engine setting is given beforehand, so the outcome does not depend on the machine's devices.
TEST(SoftwareDrawing, SetsPaintingThreadsOnlyForProcessorDrawingAndNeverOverTheUsersChoice) {
  const unsigned processors = std::thread::hardware_concurrency();
  // hardware_concurrency returns 0 when the count is unknown, and the expected value below could
  // not be computed from it.
  if (processors == 0) GTEST_SKIP() << "the number of processors is unknown here";
  // The expectation comes from the same capped function, so the test holds on any machine.
  const std::string mine = std::to_string(processor_painting_threads(processors));
  const struct {
    const char* drawing;
    const char* given;
    const char* after;
  } cases[] = {{"1", nullptr, mine.c_str()}, {"1", "3", "3"}, {"0", nullptr, nullptr}};
  for (const auto& c : cases) {
    ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.drawing, 1);
    if (c.given != nullptr) {
      ::setenv("WEBKIT_SKIA_CPU_PAINTING_THREADS", c.given, 1);
    } else {
      ::unsetenv("WEBKIT_SKIA_CPU_PAINTING_THREADS");
    }
    // With drawing "1" and no count given, the count is set to this machine's value; a count
    // already given ("3") is kept; with drawing "0" nothing is set.
    prefer_processor_drawing_without_gpu();
    const char* after = std::getenv("WEBKIT_SKIA_CPU_PAINTING_THREADS");
    // An absent variable is compared as the text "unset", so both sides are plain strings.
    EXPECT_EQ(after != nullptr ? std::string(after) : "unset", c.after != nullptr ? c.after : "unset")
        << "drawing " << c.drawing << ", given " << (c.given != nullptr ? c.given : "nothing");
  }
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  ::unsetenv("WEBKIT_SKIA_CPU_PAINTING_THREADS");
}

}  // namespace
}  // namespace nesk::platform::gtk
