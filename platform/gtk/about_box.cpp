#include "platform/gtk/about_box.h"

namespace nesk::platform::gtk {

void show_about_box(GtkWindow* parent, const std::string& name) {
  // GTK's box shows its "missing image" icon where no logo is named; the box has no logo.
  gtk_show_about_dialog(parent, "program-name", name.c_str(), "logo-icon-name", nullptr, nullptr);
}

}  // namespace nesk::platform::gtk
