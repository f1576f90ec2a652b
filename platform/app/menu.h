#pragma once
// The window menu as plain data: submenus, separators, the platform's predefined items and the
// program's own items with an id, a label and an accelerator. A back end turns it into native menus;
// nothing here depends on one.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/core/result.h"

namespace nesk::platform {

// A key with its modifiers. "CmdOrCtrl" is the command key where a platform has one and Ctrl
// elsewhere; this layer only serves platforms without one, so it is stored as Ctrl.
struct Accelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;  // a letter or digit in upper case, "F1" to "F24", or a named key such as "Delete"

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Parses "CmdOrCtrl+Shift+R": modifiers and exactly one key, joined by "+", names case-insensitive.
Result<Accelerator> parse_accelerator(std::string_view text);

// Items whose label, shortcut and action are the platform's own.
enum class PredefinedItem {
  About,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  CloseWindow,
};

// What the About box shows; an empty field is left out.
struct AboutInfo {
  std::string name;
};

struct MenuSeparator {
  friend bool operator==(const MenuSeparator&, const MenuSeparator&) = default;
};

struct PredefinedMenuItem {
  PredefinedItem kind;
  std::optional<std::string> label;  // the platform's own label when unset
  std::optional<AboutInfo> about;    // for About only
};

struct CustomMenuItem {
  std::string id;  // handed to the menu-event handler when the item is activated
  std::string label;
  bool enabled = true;
  std::optional<Accelerator> accelerator;
};

struct Submenu;
using MenuEntry = std::variant<MenuSeparator, PredefinedMenuItem, CustomMenuItem, Submenu>;

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuEntry> entries;
};

// The menu bar: its submenus from left to right.
struct MenuBar {
  std::vector<Submenu> menus;
};

PredefinedMenuItem predefined(PredefinedItem kind);
PredefinedMenuItem about_item(std::string label, AboutInfo about);

// An own item; fails when the accelerator text cannot be read.
Result<CustomMenuItem> custom_item(std::string id, std::string label, bool enabled,
                                   std::optional<std::string_view> accelerator);

}  // namespace nesk::platform
