// The menu bar as GTK builds it; needs a display (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "host/menu.h"
#include "platform/gtk/menu_bar.h"

namespace nesk::platform::gtk {
namespace {

// Records activations as strings, custom items by id and predefined ones as "predefined:" plus
// their label, so one list keeps the order across both kinds.
class RecordingActions final : public MenuActions {
 public:
  void activate_custom(const std::string& id) override { activated.push_back(id); }
  void activate_predefined(const PredefinedMenuItem& item) override {
    activated.push_back(std::string("predefined:") + predefined_label(item.kind));
  }
  std::vector<std::string> activated;
};

// The list from gtk_container_get_children is freed here, but not the widgets in it, which the
// container still holds.
std::vector<GtkWidget*> children(GtkWidget* shell) {
  std::vector<GtkWidget*> out;
  GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* item = list; item != nullptr; item = item->next) out.push_back(GTK_WIDGET(item->data));
  g_list_free(list);
  return out;
}

std::string label_of(GtkWidget* item) {
  // Separators carry no label, so they are shown as "-".
  if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return "-";
  return gtk_menu_item_get_label(GTK_MENU_ITEM(item));
}

std::vector<std::string> labels(GtkWidget* shell) {
  std::vector<std::string> out;
  for (GtkWidget* item : children(shell)) out.push_back(label_of(item));
  return out;
}

GtkWidget* submenu_of(GtkWidget* bar, std::size_t index) {
  // at() throws on an index past the bar's menus instead of reading outside the vector.
  return gtk_menu_item_get_submenu(GTK_MENU_ITEM(children(bar).at(index)));
}

// Searches one level of items under each top menu; returns nullptr when no item has that label.
GtkWidget* item_labelled(GtkWidget* bar, const std::string& label) {
  for (GtkWidget* top : children(bar)) {
    for (GtkWidget* item : children(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top)))) {
      if (label_of(item) == label) return item;
    }
  }
  return nullptr;
}

// Each test gets a new accelerator group, window and bar built from the app's menu; the group is
// attached to the window, so key activation on the window reaches the bar's accelerators.
class MenuBarGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  void SetUp() override {
    group_ = adopt(gtk_accel_group_new());
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_add_accel_group(GTK_WINDOW(window_), group_.get());
    Result<GObjectPtr<GtkWidget>> bar = build_menu_bar(*host::build_app_menu(), group_.get(), actions_);
    ASSERT_TRUE(bar.ok()) << bar.message();
    bar_ = bar->get();
    gtk_container_add(GTK_CONTAINER(window_), bar_);
    gtk_widget_show_all(window_);
  }
  // Destroying the top-level window also destroys the bar inside it; the group is released by its
  // own pointer.
  void TearDown() override { gtk_widget_destroy(window_); }

  // How many accelerators of the group answer this key.
  guint bound(guint key, int modifiers) {
    guint count = 0;
    // gtk_accel_group_query fills in the number of entries bound to this key and mask; only that
    // number is kept.
    gtk_accel_group_query(group_.get(), key, GdkModifierType(modifiers), &count);
    return count;
  }

  RecordingActions actions_;
  GObjectPtr<GtkAccelGroup> group_;
  GtkWidget* window_ = nullptr;
  GtkWidget* bar_ = nullptr;
};

// The top menus in order, then each submenu's items with "-" for separators.
TEST_F(MenuBarGtk, ShowsTheFourMenusWithThePlatformsLabels) {
  EXPECT_EQ(labels(bar_), (std::vector<std::string>{"Nesk Rovov", "Edit", "View", "Window"}));
  EXPECT_EQ(labels(submenu_of(bar_, 0)), (std::vector<std::string>{"About Nesk Rovov", "-", "Hide", "-", "Quit"}));
  EXPECT_EQ(labels(submenu_of(bar_, 1)),
            (std::vector<std::string>{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Select All"}));
  EXPECT_EQ(labels(submenu_of(bar_, 2)),
            (std::vector<std::string>{"Reload", "Force Reload", "-", "Toggle Developer Tools"}));
  EXPECT_EQ(labels(submenu_of(bar_, 3)), (std::vector<std::string>{"Minimize", "Close Window"}));
}

TEST_F(MenuBarGtk, ClipboardKeysAreOnlyShownTheOthersBound) {
  // Reload, Force Reload, Developer Tools, Quit, Close Window, Undo and Redo each have exactly one
  // binding.
  EXPECT_EQ(bound(GDK_KEY_r, GDK_CONTROL_MASK), 1u);
  EXPECT_EQ(bound(GDK_KEY_r, GDK_CONTROL_MASK | GDK_SHIFT_MASK), 1u);
  EXPECT_EQ(bound(GDK_KEY_i, GDK_CONTROL_MASK | GDK_MOD1_MASK), 1u);
  EXPECT_EQ(bound(GDK_KEY_q, GDK_CONTROL_MASK), 1u);
  EXPECT_EQ(bound(GDK_KEY_w, GDK_CONTROL_MASK), 1u);
  EXPECT_EQ(bound(GDK_KEY_z, GDK_CONTROL_MASK), 1u);
  EXPECT_EQ(bound(GDK_KEY_z, GDK_CONTROL_MASK | GDK_SHIFT_MASK), 1u);
  // Ctrl with X, C, V or A has no binding, so those keystrokes stay with the page.
  for (guint key : {GDK_KEY_x, GDK_KEY_c, GDK_KEY_v, GDK_KEY_a}) EXPECT_EQ(bound(key, GDK_CONTROL_MASK), 0u);

  guint key = 0;
  GdkModifierType modifiers{};
  // The Copy item's label still shows Ctrl+C although nothing is bound to it.
  gtk_accel_label_get_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item_labelled(bar_, "Copy")))), &key,
                            &modifiers);
  EXPECT_EQ(key, static_cast<guint>(GDK_KEY_c));
  EXPECT_EQ(modifiers, GDK_CONTROL_MASK);
}

TEST_F(MenuBarGtk, ItemsAndAcceleratorsReachTheirActions) {
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(bar_, "Force Reload")));
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(bar_, "Paste")));
  gtk_menu_item_activate(GTK_MENU_ITEM(item_labelled(bar_, "About Nesk Rovov")));
  // Activated through the window's group, as a real keystroke would be.
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window_), GDK_KEY_i, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK)));
  // Clicks and the keystroke land in one list, in the order they happened.
  EXPECT_EQ(actions_.activated, (std::vector<std::string>{"force_reload", "predefined:Paste",
                                                          "predefined:About", "devtools"}));
}

// A key name GTK does not know makes build_menu_bar return an error quoting that name instead of a
// bar.
TEST(MenuBarGtkErrors, AKeyTheToolkitLacksFailsTheBuild) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  CustomMenuItem item{"x", "X", true, Accelerator{true, false, false, false, "Nope"}};
  MenuBar menu{{Submenu{"Menu", true, {item}}}};
  RecordingActions actions;
  const GObjectPtr<GtkAccelGroup> group = adopt(gtk_accel_group_new());
  const Result<GObjectPtr<GtkWidget>> bar = build_menu_bar(menu, group.get(), actions);
  ASSERT_FALSE(bar.ok());
  EXPECT_EQ(bar.message(), "no key named \"Nope\"");
}

}  // namespace
}  // namespace nesk::platform::gtk
