// The application builder of the GTK back end: the per-user directories, the process-wide settings
// that must be made before any other thread runs, and the toolkit's start.
#include <gtk/gtk.h>

#include <utility>

#include "platform/app/app.h"
#include "platform/app/app_context.h"
#include "platform/core/env.h"
#include "platform/core/path_components.h"
#include "platform/gtk/accessibility_bus.h"
#include "platform/gtk/application.h"
#include "platform/gtk/loopback_proxy.h"
#include "platform/gtk/software_drawing.h"
#include "platform/posix/executable_path.h"
#include "platform/posix/user_dirs.h"

namespace nesk::platform {
namespace {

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

Result<std::unique_ptr<App>> AppBuilder::build(AppContext context) && {
  const ProcessEnv env;
  const std::string_view identifier = context.product.identifier;
  gtk::AppDirs dirs{under(user_data_home(env), identifier), under(user_cache_home(env), identifier),
                    executable_directory()};
  // Changes to the environment are made while no other thread can read it.
  std::vector<gtk::CookieRecord> carried = gtk::take_carried_cookies(context.relaunch_cookies_variable);
  gtk::exempt_loopback_from_proxies();
  gtk::prefer_processor_drawing_without_gpu();
  // The desktop entry matches windows by this class.
  g_set_prgname(std::string(identifier).c_str());
  g_set_application_name(std::string(context.product.name).c_str());
  gtk::warm_accessibility_bus();
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display");
  return std::unique_ptr<App>(new gtk::Application(std::move(context), std::move(dispatcher_), std::move(setup_),
                                                   std::move(dirs), std::move(carried)));
}

}  // namespace nesk::platform
