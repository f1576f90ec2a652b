// The About box as GTK shows it; needs a display (run under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "platform/gtk/about_box.h"

namespace nesk::platform::gtk {
namespace {

// gtk_container_forall also visits a container's internal children, so images the dialog builds
// for itself are found too.
void collect_images(GtkWidget* widget, gpointer images) {
  if (GTK_IS_IMAGE(widget)) static_cast<std::vector<GtkImage*>*>(images)->push_back(GTK_IMAGE(widget));
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect_images, images);
}

std::vector<GtkAboutDialog*> about_boxes() {
  std::vector<GtkAboutDialog*> found;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (GTK_IS_ABOUT_DIALOG(item->data)) found.push_back(GTK_ABOUT_DIALOG(item->data));
  }
  // Frees the list only; the windows it names stay alive.
  g_list_free(toplevels);
  return found;
}

TEST(AboutBoxGtk, ShowsTheNameAndNoPicture) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  show_about_box(GTK_WINDOW(parent), "Nesk Rovov");
  // A second call with the same parent must not open a second box: exactly one about dialog is
  // expected below.
  show_about_box(GTK_WINDOW(parent), "Nesk Rovov");

  const std::vector<GtkAboutDialog*> boxes = about_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  GtkAboutDialog* box = boxes[0];
  EXPECT_STREQ(gtk_about_dialog_get_program_name(box), "Nesk Rovov");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(parent));
  // No logo, and no stand-in picture for a missing one.
  EXPECT_EQ(gtk_about_dialog_get_logo(box), nullptr);
  EXPECT_EQ(gtk_about_dialog_get_logo_icon_name(box), nullptr);
  std::vector<GtkImage*> images;
  collect_images(GTK_WIDGET(box), &images);
  // Every image in the dialog must be empty, so no placeholder icon stands in for the missing
  // logo.
  for (GtkImage* image : images) EXPECT_EQ(gtk_image_get_storage_type(image), GTK_IMAGE_EMPTY);

  gtk_widget_destroy(parent);
}

}  // namespace
}  // namespace nesk::platform::gtk
