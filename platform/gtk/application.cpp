#include "platform/gtk/application.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "config/permissions.h"
#include "platform/core/env.h"
#include "platform/core/fatal.h"
#include "platform/core/path_components.h"
#include "platform/gtk/loopback_proxy.h"
#include "platform/gtk/web_context.h"
#include "platform/posix/executable_path.h"
#include "platform/posix/user_dirs.h"

namespace nesk::platform::gtk {
namespace {

int logical_pixels(double size) { return static_cast<int>(std::lround(size)); }

std::optional<std::string> under(const std::optional<std::string>& base, std::string_view identifier) {
  if (!base) return std::nullopt;
  return join_path(*base, identifier);
}

}  // namespace

AppBuilder& AppBuilder::invoke_handler(CommandDispatcher dispatcher) {
  dispatcher_ = std::move(dispatcher);
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(config::AppContext context) && {
  const ProcessEnv env;
  const std::string_view identifier = context.product.identifier;
  AppDirs dirs{under(user_data_home(env), identifier), under(user_cache_home(env), identifier),
               executable_directory()};
  // Changes to the environment are made while no other thread can read it.
  std::vector<CookieRecord> carried = take_carried_cookies();
  exempt_loopback_from_proxies();
  // The desktop entry matches windows by this class.
  g_set_prgname(std::string(identifier).c_str());
  g_set_application_name(std::string(context.product.name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  return std::unique_ptr<App>(new Application(std::move(context), std::move(dispatcher_), std::move(setup_),
                                              std::move(dirs), std::move(carried)));
}

Application::Application(config::AppContext context, CommandDispatcher dispatcher, SetupHook setup, AppDirs dirs,
                         std::vector<CookieRecord> carried_cookies)
    : context_(std::move(context)),
      dispatcher_(std::move(dispatcher)),
      setup_(std::move(setup)),
      dirs_(std::move(dirs)),
      carried_cookies_(std::move(carried_cookies)) {}

Application::~Application() { shut_down(); }

void Application::run() {
  g_idle_add(on_ready, this);
  gtk_main();
  shut_down();
  std::fflush(nullptr);
  // The local server's threads run until the end; nothing of them needs tearing down.
  std::_Exit(EXIT_SUCCESS);
}

gboolean Application::on_ready(gpointer self) {
  auto* app = static_cast<Application*>(self);
  app->create_main_window();
  if (app->setup_) {
    if (Result<void> done = app->setup_(*app); !done) fatal("failed to set up the application: " + done.message());
  }
  return G_SOURCE_REMOVE;
}

void Application::create_main_window() {
  const config::AssetStore* assets = context_.assets;
  web_context_ = create_web_context(WebContextOptions{
      dirs_.data, dirs_.cache, std::string(config::kAppScheme),
      [assets](std::string_view path) -> std::optional<std::vector<std::uint8_t>> {
        if (assets == nullptr) return std::nullopt;
        return assets->lookup(path);
      }});
  restore_cookies(webkit_web_context_get_cookie_manager(web_context_.get()), carried_cookies_);
  carried_cookies_.clear();

  const config::WindowDef& def = context_.window;
  WindowOptions options{std::string(def.label),
                        std::string(def.title),
                        logical_pixels(def.width),
                        logical_pixels(def.height),
                        logical_pixels(def.min_width),
                        logical_pixels(def.min_height),
                        {}};
  for (const config::IconImage& image : context_.default_icon) options.icons.push_back(image.png);
  window_ = std::make_unique<Window>(options, web_context_.get(),
                                     WindowCallbacks{[this](const std::string& id) {
                                                       if (menu_handler_) menu_handler_(*this, id);
                                                     },
                                                     [] { gtk_main_quit(); }, [] { gtk_main_quit(); }});
  bridge_ = std::make_unique<HostBridge>(
      window_->content_manager(), context_, window_->label(), window_->location(),
      [this](const CommandCall& call) -> std::optional<CommandAnswer> {
        if (!dispatcher_) return std::nullopt;
        return dispatcher_(*this, call);
      });
  window_->navigate(std::string(def.url));
  window_->show();
}

void Application::shut_down() {
  bridge_.reset();
  window_.reset();
  web_context_.reset();
}

WebviewWindow* Application::get_window(std::string_view label) {
  if (!window_ || window_->destroyed() || window_->label() != label) return nullptr;
  return window_.get();
}

Result<void> Application::set_menu(const MenuBar& menu) {
  if (!window_ || window_->destroyed()) return {};
  return window_->set_menu(menu);
}

void Application::on_menu_event(MenuEventHandler handler) { menu_handler_ = std::move(handler); }

void Application::prepare_restart() {
  if (web_context_) carry_session_cookies_over(webkit_web_context_get_cookie_manager(web_context_.get()));
}

}  // namespace nesk::platform::gtk
