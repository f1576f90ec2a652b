#pragma once
// Turns the menu model into a GTK menu bar with its accelerators.

#include <gtk/gtk.h>

#include "platform/app/menu.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/core/result.h"

namespace nesk::platform::gtk {

// What activating an item does; implemented by the window that carries the menu bar.
class MenuActions {
 public:
  virtual ~MenuActions() = default;
  virtual void activate_custom(const std::string& id) = 0;
  virtual void activate_predefined(const PredefinedMenuItem& item) = 0;
};

// A key and modifiers as GTK knows them.
struct GtkAccelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

Result<GtkAccelerator> to_gtk_accelerator(const Accelerator& accelerator);

// Whether the platform shows this predefined item at all: hiding or showing other applications
// means nothing on Linux desktops.
bool shows_predefined(PredefinedItem kind);

// The platform's label and shortcut for a predefined item.
const char* predefined_label(PredefinedItem kind);
std::optional<Accelerator> predefined_shortcut(PredefinedItem kind);

// Whether a predefined item's shortcut is bound by the menu. Cut, Copy, Paste and Select All are only
// shown: the web view handles those keys itself, so the page keeps their key events. WebKitGTK has
// no key for undoing and redoing an edit, so Undo and Redo are bound to the editing commands.
bool binds_shortcut(PredefinedItem kind);

// The menu bar widget; its accelerators are added to `accel_group`. `actions` must outlive it.
Result<GObjectPtr<GtkWidget>> build_menu_bar(const MenuBar& menu, GtkAccelGroup* accel_group,
                                             MenuActions& actions);

}  // namespace nesk::platform::gtk
