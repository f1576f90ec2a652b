#pragma once
// The predefined About item's box: the product's name and nothing else.

#include <gtk/gtk.h>

#include <string>

namespace nesk::platform::gtk {

// Shows the About box over `parent` (the one box it already has, or a new one).
void show_about_box(GtkWindow* parent, const std::string& name);

}  // namespace nesk::platform::gtk
