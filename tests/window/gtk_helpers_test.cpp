#include <gtest/gtest.h>

#include "platform/gtk/asset_scheme.h"
#include "platform/gtk/loopback_proxy.h"
#include "platform/gtk/menu_bar.h"
#include "platform/gtk/window.h"

namespace nesk::platform::gtk {
namespace {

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
    const Result<GtkAccelerator> accel = to_gtk_accelerator(*parse_accelerator(c.text));
    ASSERT_TRUE(accel.ok()) << c.text;
    EXPECT_EQ(accel->key, c.key) << c.text;
    EXPECT_EQ(static_cast<int>(accel->modifiers), c.modifiers) << c.text;
  }
}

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

TEST(Navigation, FileUrlsNeverReplaceThePage) {
  EXPECT_FALSE(allows_navigation("file:///etc/passwd"));
  EXPECT_FALSE(allows_navigation("FILE:///home/x/art.psd"));
  EXPECT_TRUE(allows_navigation("http://127.0.0.1:1420/"));
  EXPECT_TRUE(allows_navigation("nesk://localhost/index.html"));
  EXPECT_TRUE(allows_navigation("about:blank"));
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

}  // namespace
}  // namespace nesk::platform::gtk
