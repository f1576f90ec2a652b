/*
 * Wraps one GTK top-level window: a vertical box with an optional menu bar packed at its start and
 * a web view filling the rest. Navigation decisions go through decide and act_on. These apply
 * judge_navigation to the window's allowed pages, then let WebKit load, load in this window, or
 * hand the address to open_in_browser. The destroy signal releases the page helpers and sets
 * destroyed_, after which every public call that touches the view returns early. The destructor
 * destroys the widget itself only when that signal never came.
 */
#include "platform/gtk/window.h"

#include <utility>

#include "platform/core/callback_guard.h"
#include "platform/gtk/about_box.h"
#include "platform/gtk/software_drawing.h"

namespace nesk::platform::gtk {
namespace {

// Returns null when the loader cannot be made or the bytes do not decode as a whole PNG. The
// loader owns the pixbuf, so it is retained before the loader is released.
GObjectPtr<GdkPixbuf> read_png(std::span<const std::uint8_t> png) {
  const GObjectPtr<GdkPixbufLoader> loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  const bool read = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
                    gdk_pixbuf_loader_close(loader.get(), nullptr);
  return read ? retain(gdk_pixbuf_loader_get_pixbuf(loader.get())) : nullptr;
}

// An image that cannot be read is left out; with none, the window has no icon.
void set_icons(GtkWindow* window, const std::vector<std::span<const std::uint8_t>>& pngs) {
  // images holds a reference to each pixbuf while the GList holds only bare pointers to them,
  // until the icon list has been handed to GTK.
  std::vector<GObjectPtr<GdkPixbuf>> images;
  GList* list = nullptr;
  for (std::span<const std::uint8_t> png : pngs) {
    if (GObjectPtr<GdkPixbuf> image = read_png(png)) {
      list = g_list_append(list, image.get());
      images.push_back(std::move(image));
    }
  }
  if (list != nullptr) gtk_window_set_icon_list(window, list);
  g_list_free(list);
}

// Returns null for items that are not editing commands, so activate_predefined falls through to
// its own switch.
const char* editing_command(PredefinedItem kind) {
  switch (kind) {
    case PredefinedItem::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
    case PredefinedItem::Redo: return WEBKIT_EDITING_COMMAND_REDO;
    case PredefinedItem::Cut: return WEBKIT_EDITING_COMMAND_CUT;
    case PredefinedItem::Copy: return WEBKIT_EDITING_COMMAND_COPY;
    case PredefinedItem::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case PredefinedItem::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

}  // namespace

Window::Window(const WindowOptions& options, WebKitWebContext* context, WindowCallbacks callbacks)
    : label_(options.label),
      pages_(options.pages),
      callbacks_(std::move(callbacks)),
      window_(retain(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      content_manager_(adopt(webkit_user_content_manager_new())) {
  // Added before the view is created with this content manager, so the first page already carries
  // the mark.
  if (drawing_on_processor()) mark_pages_drawn_on_processor(content_manager_.get());
  GtkWindow* window = GTK_WINDOW(window_.get());
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);
  GdkGeometry geometry{};
  geometry.min_width = options.min_width;
  geometry.min_height = options.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  set_icons(window, options.icons);

  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box_);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                       content_manager_.get(), nullptr));
  // Packed at the end with expand and fill, so a menu bar that set_menu packs at the start sits
  // above the view.
  gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  // These helpers are given the raw view_, so both on_destroy and the destructor reset them before
  // the view goes away.
  location_ = std::make_unique<PageLocation>(view_);
  devtools_ = std::make_unique<DevTools>(view_);
  error_page_ = std::make_unique<ErrorPage>(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
}

Window::~Window() {
  // After the destroy signal the widget is already gone and the helpers are released.
  if (destroyed_) return;
  error_page_.reset();
  devtools_.reset();
  location_.reset();
  // Disconnects on_destroy first, so destroying the widget here does not run the destroyed
  // callback from inside the destructor.
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  gtk_widget_destroy(window_.get());
}

void Window::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<Window*>(self);
  window->error_page_.reset();
  window->devtools_.reset();
  window->location_.reset();
  window->destroyed_ = true;
  window->view_ = nullptr;
  // Runs after destroyed_ is set, so any call the callback makes into this window returns early.
  if (window->callbacks_.destroyed) window->callbacks_.destroyed();
}

gboolean Window::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer self) {
  auto* window = static_cast<Window*>(self);
  // A decision that cannot be made keeps the page where it is.
  return guarded([&] { return window->decide(decision, type); },
                 [decision] {
                   webkit_policy_decision_ignore(decision);
                   // Returning true tells WebKit the ignored decision was handled here.
                   return true;
                 });
}

bool Window::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // Response decisions and any other types get WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // For example, a link clicked by the user is user_navigation, a script redirect is
  // other_navigation, and a request for a new window is new_window whatever its gesture.
  const NavigationStep step = new_window                                           ? NavigationStep::new_window
                              : webkit_navigation_action_is_user_gesture(action) ? NavigationStep::user_navigation
                                                                                  : NavigationStep::other_navigation;
  return act_on(judge_navigation(pages_, uri, step), uri, decision, new_window);
}

bool Window::act_on(NavigationVerdict verdict, const std::string& uri, WebKitPolicyDecision* decision,
                    bool new_window) {
  // An allowed navigation in this same window is left to WebKit by returning false. Everything
  // else is ignored here and then acted on.
  if (verdict == NavigationVerdict::load && !new_window) return false;
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationVerdict::load) {
    // The program has one window: a page of its own asked for in a new one is shown in it.
    navigate(uri);
  } else if (verdict == NavigationVerdict::open_in_browser && callbacks_.open_in_browser) {
    // Other verdicts, or open_in_browser with no callback set, leave the page where it is.
    callbacks_.open_in_browser(uri);
  }
  return true;
}

void Window::navigate(const std::string& url) {
  if (destroyed_) return;
  error_page_->on_navigate();
  webkit_web_view_load_uri(view_, url.c_str());
}

std::optional<std::string> Window::failed_address() const {
  if (destroyed_) return std::nullopt;
  return error_page_->failed_address();
}

void Window::show() {
  if (destroyed_) return;
  gtk_widget_show_all(window_.get());
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

Result<void> Window::set_menu(const MenuBar& menu) {
  // After destroy the box is gone, so there is nowhere to place a menu.
  if (destroyed_) return make_error("the window is closed");
  GObjectPtr<GtkAccelGroup> group = adopt(gtk_accel_group_new());
  Result<GObjectPtr<GtkWidget>> bar = build_menu_bar(menu, group.get(), *this);
  // Failing here leaves the old menu bar and accelerators as they were, since nothing has been
  // removed yet.
  if (!bar) return bar.error();
  GtkWindow* window = GTK_WINDOW(window_.get());
  if (menu_bar_ != nullptr) gtk_widget_destroy(menu_bar_);
  if (accel_group_) gtk_window_remove_accel_group(window, accel_group_.get());
  // From here the box keeps the widget alive; bar's own reference is released when it leaves
  // scope.
  menu_bar_ = bar->get();
  gtk_box_pack_start(GTK_BOX(box_), menu_bar_, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar_);
  accel_group_ = std::move(group);
  gtk_window_add_accel_group(window, accel_group_.get());
  return {};
}

void Window::eval(std::string_view script) {
  if (destroyed_) return;
  // No cancellable, callback or user data is passed, so the script's result and errors are not
  // reported.
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

bool Window::is_devtools_open() const { return !destroyed_ && devtools_->is_open(); }

void Window::open_devtools() {
  if (!destroyed_) devtools_->open();
}

void Window::close_devtools() {
  if (!destroyed_) devtools_->close();
}

void Window::activate_custom(const std::string& id) {
  if (callbacks_.menu_event) callbacks_.menu_event(id);
}

void Window::activate_predefined(const PredefinedMenuItem& item) {
  if (destroyed_) return;
  GtkWindow* window = GTK_WINDOW(window_.get());
  if (const char* command = editing_command(item.kind)) {
    webkit_web_view_execute_editing_command(view_, command);
    return;
  }
  switch (item.kind) {
    case PredefinedItem::About: {
      show_about_box(window, item.about ? item.about->name : "");
      break;
    }
    case PredefinedItem::Hide:
    case PredefinedItem::Minimize:
      gtk_window_iconify(window);
      break;
    case PredefinedItem::CloseWindow:
      // gtk_window_close goes through the usual delete handling, which can lead to the destroy
      // signal and on_destroy.
      gtk_window_close(window);
      break;
    case PredefinedItem::Quit:
      if (callbacks_.quit) callbacks_.quit();
      break;
    default:
      break;
  }
}

}  // namespace nesk::platform::gtk
