/*
 * Runs the GTK back end's single window through its life. run queues on_ready on the event loop,
 * which creates the web context, the window and its host bridge, restores the carried cookies, and
 * only after that navigates and runs the setup hook. Menu actions, closing and external links
 * reach the application through the window's callbacks, while calls from the page go through the
 * bridge to the dispatcher. shut_down releases the bridge, the window and the context in that
 * order, and can run more than once, from run and from the destructor.
 */
#include "platform/gtk/application.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/core/callback_guard.h"
#include "platform/core/fatal.h"
#include "platform/gtk/web_context.h"
#include "platform/posix/spawn.h"

namespace nesk::platform::gtk {
namespace {

// Rounds to the nearest integer, halves away from zero: 799.5 gives 800.
int logical_pixels(double size) { return static_cast<int>(std::lround(size)); }

// Nothing can go on without the window or a finished start-up hook.
template <class Step>
void set_up_or_stop(Step&& step) {
  const Result<void> done = guarded(std::forward<Step>(step),
                                    [] { return Result<void>(make_error("an unexpected error")); });
  // A failure returned by the step, or the fallback's error when guarded takes that path, ends the
  // program through fatal.
  if (!done) fatal("failed to set up the application: " + done.message());
}

// The user's default browser, through the desktop's opener with the address as its one argument.
void open_in_browser(const std::string& uri) {
  if (const Result<void> opened = spawn_detached({"xdg-open", uri}); !opened) {
    std::fprintf(stderr, "open %s: %s\n", uri.c_str(), opened.message().c_str());
  }
}

}  // namespace

Application::Application(AppContext context, CommandDispatcher dispatcher, SetupHook setup, AppDirs dirs,
                         std::vector<CookieRecord> carried_cookies)
    : context_(std::move(context)),
      dispatcher_(std::move(dispatcher)),
      setup_(std::move(setup)),
      dirs_(std::move(dirs)),
      carried_cookies_(std::move(carried_cookies)) {}

Application::~Application() { shut_down(); }

void Application::run() {
  // The window is built on the loop's first idle turn, once gtk_main is running.
  g_idle_add(on_ready, this);
  gtk_main();
  shut_down();
  // _Exit skips static destructors and atexit handlers, so buffered output is flushed by hand
  // first.
  std::fflush(nullptr);
  // The local server's threads run until the end; nothing of them needs tearing down.
  std::_Exit(EXIT_SUCCESS);
}

gboolean Application::on_ready(gpointer self) {
  auto* app = static_cast<Application*>(self);
  set_up_or_stop([app]() -> Result<void> {
    app->create_main_window();
    return {};
  });
  // One-shot: the idle source is removed after its first call.
  return G_SOURCE_REMOVE;
}

void Application::create_main_window() {
  web_context_ = create_web_context(
      WebContextOptions{dirs_.data, dirs_.cache, std::string(context_.local_scheme), context_.assets});

  const WindowDef& def = context_.window;
  WindowOptions options{std::string(def.label),
                        std::string(def.title),
                        logical_pixels(def.width),
                        logical_pixels(def.height),
                        logical_pixels(def.min_width),
                        logical_pixels(def.min_height),
                        {},
                        WindowPages{def.origins, std::string(context_.local_scheme)}};
  // Only the PNG bytes of each default icon are passed to the window.
  for (const IconImage& image : context_.default_icon) options.icons.push_back(image.png);
  // Both close callbacks quit the loop, which returns control from gtk_main in run.
  window_ = std::make_unique<Window>(options, web_context_.get(),
                                     WindowCallbacks{[this](const std::string& id) {
                                                       // A menu action that fails does nothing.
                                                       guarded([&] {
                                                         if (menu_handler_) menu_handler_(*this, id);
                                                       });
                                                     },
                                                     [] { gtk_main_quit(); }, [] { gtk_main_quit(); },
                                                     open_in_browser});
  bridge_ = std::make_unique<HostBridge>(
      window_->content_manager(), context_, window_->label(), options.pages, window_->location(),
      [this](const CommandCall& call, CommandReply reply) {
        // Reports false when no dispatcher is set, which the bridge answers as a command not
        // found.
        return dispatcher_ && dispatcher_(*this, call, std::move(reply));
      });
  window_->show();
  // The first page must find the session a relaunch carried over: it is asked for once the network
  // side holds the cookies, from the event loop, and the start-up hook runs after that.
  restore_cookies(webkit_web_context_get_cookie_manager(web_context_.get()), carried_cookies_, [this] {
    set_up_or_stop([this] { return open_first_page(); });
  });
  carried_cookies_.clear();
}

Result<void> Application::open_first_page() {
  if (window_->destroyed()) return {};  // closed meanwhile: the program is ending
  window_->navigate(std::string(context_.window.url));
  // A failure of the setup hook goes back to set_up_or_stop, which ends the program.
  if (setup_) return setup_(*this);
  return {};
}

void Application::shut_down() {
  // The bridge goes first, since its destructor unregisters from the window's content manager.
  bridge_.reset();
  window_.reset();
  web_context_.reset();
}

WebviewWindow* Application::get_window(std::string_view label) {
  // Null for any label but the one window's, and once that window is destroyed.
  if (!window_ || window_->destroyed() || window_->label() != label) return nullptr;
  return window_.get();
}

Result<void> Application::set_menu(const MenuBar& menu) {
  // A menu for a destroyed window is accepted and dropped.
  if (!window_ || window_->destroyed()) return {};
  return window_->set_menu(menu);
}

void Application::on_menu_event(MenuEventHandler handler) { menu_handler_ = std::move(handler); }

void Application::prepare_restart(RestartContinuation then) {
  // Replies stop first, so calls already running cannot answer the page while cookies are
  // collected.
  if (bridge_) bridge_->stop_answering();
  // Without a web context there are no cookies to carry: the continuation gets an empty
  // environment.
  if (!web_context_) return then({});
  collect_session_cookies(webkit_web_context_get_cookie_manager(web_context_.get()),
                          context_.relaunch_cookies_variable, [then = std::move(then)](std::optional<std::string> carried) {
                            std::vector<std::string> environment;
                            // The carried cookies travel as one environment entry for the
                            // relaunched process; none when collection gave nothing.
                            if (carried) environment.push_back(std::move(*carried));
                            then(std::move(environment));
                          });
}

}  // namespace nesk::platform::gtk
