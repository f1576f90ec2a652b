// Saves what the X server shows as a PNG: the whole screen, or one window and what lies over it
// (its open menus): nesk-screenshot <file.png> [window id].
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <file.png> [window id]\n", argv[0]);
    return 2;
  }
  if (!gdk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  int x = 0;
  int y = 0;
  int width = gdk_window_get_width(root);
  int height = gdk_window_get_height(root);
  if (argc == 3) {
    GdkWindow* window = gdk_x11_window_foreign_new_for_display(gdk_display_get_default(),
                                                               std::strtoul(argv[2], nullptr, 0));
    if (window == nullptr) {
      std::fprintf(stderr, "no window %s\n", argv[2]);
      return 1;
    }
    gdk_window_get_origin(window, &x, &y);
    width = gdk_window_get_width(window);
    height = gdk_window_get_height(window);
  }
  // Read from the screen, so menus open over the window are in the picture too.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, width, height);
  GError* error = nullptr;
  if (shot == nullptr || !gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "cannot save %s: %s\n", argv[1], error != nullptr ? error->message : "no picture");
    return 1;
  }
  g_object_unref(shot);
  return 0;
}
