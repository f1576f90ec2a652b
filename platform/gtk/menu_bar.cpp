/*
 * Builds a GTK menu bar from the menu model. build_menu_bar makes one item per top-level submenu,
 * and build_submenu and add_entries recurse through separators, predefined items, custom items and
 * nested submenus. Every menu shares one accelerator group. A custom item whose key cannot be
 * converted stops the whole build with an error. Each item's activation calls back into
 * MenuActions through a guarded closure.
 */
#include "platform/gtk/menu_bar.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "platform/core/callback_guard.h"
#include "platform/gtk/gobject_ptr.h"

namespace nesk::platform::gtk {
namespace {

// Maps the model's key names to GDK keyval names. A name not listed here goes to GDK as given,
// after a single character is lowercased, so "F5" needs no entry.
const std::map<std::string, std::string, std::less<>>& gdk_key_names() {
  static const std::map<std::string, std::string, std::less<>> names{
      {"Space", "space"},    {"Tab", "Tab"},          {"Backspace", "BackSpace"}, {"Delete", "Delete"},
      {"Insert", "Insert"},  {"Enter", "Return"},     {"Escape", "Escape"},       {"Up", "Up"},
      {"Down", "Down"},      {"Left", "Left"},        {"Right", "Right"},         {"Home", "Home"},
      {"End", "End"},        {"PageUp", "Page_Up"},   {"PageDown", "Page_Down"},  {"Plus", "plus"},
      {"Minus", "minus"},    {"Equal", "equal"},      {"Comma", "comma"},         {"Period", "period"},
      {"Slash", "slash"},    {"Backquote", "grave"},
  };
  return names;
}

// The closure is a heap std::function held by the signal connection. Its destroy notify deletes it
// when the connection is destroyed.
void connect_activate(GtkWidget* item, std::function<void()> action) {
  g_signal_connect_data(
      item, "activate",
      // An action that fails does nothing; it never unwinds into GTK.
      G_CALLBACK(+[](GtkMenuItem*, gpointer data) { guarded(*static_cast<std::function<void()>*>(data)); }),
      new std::function<void()>(std::move(action)),
      [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
}

// Shows the shortcut beside the label without binding the key.
void show_shortcut(GtkWidget* item, const GtkAccelerator& accel) {
  // The child is touched only when it is an accel label; any other child leaves the item with no
  // shortcut shown.
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accel.key, accel.modifiers);
}

Result<void> add_entries(GtkWidget* menu, const std::vector<MenuEntry>& entries, GtkAccelGroup* group,
                         MenuActions& actions);

Result<GObjectPtr<GtkWidget>> build_submenu(const Submenu& submenu, GtkAccelGroup* group, MenuActions& actions) {
  GObjectPtr<GtkWidget> item = adopt(gtk_menu_item_new_with_label(submenu.title.c_str()));
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), group);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item.get()), menu);
  gtk_widget_set_sensitive(item.get(), submenu.enabled);
  // On failure the submenu is abandoned and the error is passed up unchanged.
  if (Result<void> added = add_entries(menu, submenu.entries, group, actions); !added) return added.error();
  return item;
}

Result<GtkWidget*> build_custom(const CustomMenuItem& custom, GtkAccelGroup* group, MenuActions& actions) {
  std::optional<GtkAccelerator> accel;
  // The accelerator is converted before any widget exists, so an unknown key returns its error
  // without leaving a half-built item.
  if (custom.accelerator) {
    Result<GtkAccelerator> converted = to_gtk_accelerator(*custom.accelerator);
    if (!converted) return converted.error();
    accel = *converted;
  }
  GtkWidget* item = gtk_menu_item_new_with_label(custom.label.c_str());
  gtk_widget_set_sensitive(item, custom.enabled);
  if (accel) gtk_widget_add_accelerator(item, "activate", group, accel->key, accel->modifiers, GTK_ACCEL_VISIBLE);
  // Captures `actions` by reference and the id by value, which is why `actions` must outlive the
  // menu bar.
  connect_activate(item, [&actions, id = custom.id] { actions.activate_custom(id); });
  return item;
}

GtkWidget* build_predefined(const PredefinedMenuItem& predefined, GtkAccelGroup* group, MenuActions& actions) {
  // A label set on the model item wins over the platform's; for example, a Quit item with no label
  // shows "Quit".
  const std::string label = predefined.label.value_or(predefined_label(predefined.kind));
  GtkWidget* item = gtk_menu_item_new_with_label(label.c_str());
  if (const std::optional<Accelerator> shortcut = predefined_shortcut(predefined.kind)) {
    // The platform's own shortcuts are all known keys.
    const GtkAccelerator accel = *to_gtk_accelerator(*shortcut);
    // Bound keys go through the accel group and fire `activate`; the others are only drawn beside
    // the label.
    if (binds_shortcut(predefined.kind)) {
      gtk_widget_add_accelerator(item, "activate", group, accel.key, accel.modifiers, GTK_ACCEL_VISIBLE);
    } else {
      show_shortcut(item, accel);
    }
  }
  // The whole item is copied into the closure, so its kind and label stay available when it is
  // activated.
  connect_activate(item, [&actions, predefined] { actions.activate_predefined(predefined); });
  return item;
}

Result<void> add_entries(GtkWidget* menu, const std::vector<MenuEntry>& entries, GtkAccelGroup* group,
                         MenuActions& actions) {
  for (const MenuEntry& entry : entries) {
    GtkWidget* item = nullptr;
    if (std::holds_alternative<MenuSeparator>(entry)) {
      item = gtk_separator_menu_item_new();
    } else if (const auto* predefined = std::get_if<PredefinedMenuItem>(&entry)) {
      // Hidden kinds are skipped entirely, and no widget is made for them.
      if (!shows_predefined(predefined->kind)) continue;
      item = build_predefined(*predefined, group, actions);
    } else if (const auto* custom = std::get_if<CustomMenuItem>(&entry)) {
      Result<GtkWidget*> built = build_custom(*custom, group, actions);
      if (!built) return built.error();
      item = *built;
    } else {
      // Anything not matched above is a Submenu. It is appended here, and `continue` skips the
      // shared append below.
      Result<GObjectPtr<GtkWidget>> built = build_submenu(std::get<Submenu>(entry), group, actions);
      if (!built) return built.error();
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), built->get());
      continue;
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  return {};
}

}  // namespace

Result<GtkAccelerator> to_gtk_accelerator(const Accelerator& accelerator) {
  std::string name = accelerator.key;
  // For example, "PageUp" becomes "Page_Up" through the table, and "Q" becomes "q", the unshifted
  // letter's keyval name. Longer names that are not in the table pass through unchanged.
  if (const auto named = gdk_key_names().find(name); named != gdk_key_names().end()) {
    name = named->second;
  } else if (name.size() == 1) {
    name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  }
  const guint key = gdk_keyval_from_name(name.c_str());
  // An unknown name yields GDK_KEY_VoidSymbol. The error quotes the key as the model gave it, not
  // the converted name.
  if (key == GDK_KEY_VoidSymbol || key == 0) return make_error("no key named \"" + accelerator.key + "\"");
  int modifiers = 0;
  if (accelerator.ctrl) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  // Alt maps to GDK's MOD1 modifier.
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  return GtkAccelerator{key, GdkModifierType(modifiers)};
}

bool shows_predefined(PredefinedItem kind) {
  return kind != PredefinedItem::HideOthers && kind != PredefinedItem::ShowAll;
}

const char* predefined_label(PredefinedItem kind) {
  switch (kind) {
    case PredefinedItem::About: return "About";
    case PredefinedItem::Hide: return "Hide";
    case PredefinedItem::HideOthers: return "Hide Others";
    case PredefinedItem::ShowAll: return "Show All";
    case PredefinedItem::Quit: return "Quit";
    case PredefinedItem::Undo: return "Undo";
    case PredefinedItem::Redo: return "Redo";
    case PredefinedItem::Cut: return "Cut";
    case PredefinedItem::Copy: return "Copy";
    case PredefinedItem::Paste: return "Paste";
    case PredefinedItem::SelectAll: return "Select All";
    case PredefinedItem::Minimize: return "Minimize";
    case PredefinedItem::CloseWindow: return "Close Window";
  }
  // Reached only for a value outside the listed kinds.
  return "";
}

std::optional<Accelerator> predefined_shortcut(PredefinedItem kind) {
  // Every platform shortcut uses Ctrl; Redo adds Shift, giving Ctrl+Shift+Z.
  const auto ctrl = [](std::string key, bool shift = false) { return Accelerator{true, shift, false, false, std::move(key)}; };
  switch (kind) {
    case PredefinedItem::Quit: return ctrl("Q");
    case PredefinedItem::CloseWindow: return ctrl("W");
    case PredefinedItem::Undo: return ctrl("Z");
    case PredefinedItem::Redo: return ctrl("Z", true);
    case PredefinedItem::Cut: return ctrl("X");
    case PredefinedItem::Copy: return ctrl("C");
    case PredefinedItem::Paste: return ctrl("V");
    case PredefinedItem::SelectAll: return ctrl("A");
    // Of the kinds named in predefined_label, About, Hide, Hide Others, Show All and Minimize get
    // no shortcut.
    default: return std::nullopt;
  }
}

bool binds_shortcut(PredefinedItem kind) {
  switch (kind) {
    case PredefinedItem::Quit:
    case PredefinedItem::CloseWindow:
    case PredefinedItem::Undo:
    case PredefinedItem::Redo:
      return true;
    default:
      return false;
  }
}

Result<GObjectPtr<GtkWidget>> build_menu_bar(const MenuBar& menu, GtkAccelGroup* accel_group,
                                             MenuActions& actions) {
  // The first submenu that fails ends the build with its error, and no partial bar is returned.
  GObjectPtr<GtkWidget> bar = adopt(gtk_menu_bar_new());
  for (const Submenu& submenu : menu.menus) {
    Result<GObjectPtr<GtkWidget>> built = build_submenu(submenu, accel_group, actions);
    if (!built) return built.error();
    gtk_menu_shell_append(GTK_MENU_SHELL(bar.get()), built->get());
  }
  return bar;
}

}  // namespace nesk::platform::gtk
