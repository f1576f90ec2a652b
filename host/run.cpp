/*
 * Wires the host together. The restart clean-up reaches the running app through a pointer that the
 * setup hook fills in, and commands go to dispatch_command. The app context is built on its own
 * thread before the application is built and run.
 */
#include "host/run.h"

#include <memory>
#include <optional>
#include <utility>

#include "config/app_context.h"
#include "config/assets/embedded_assets.h"
#include "host/desktop_host_services.h"
#include "host/dispatch_command.h"
#include "host/setup.h"
#include "platform/app/app.h"
#include "platform/core/fatal.h"
#include "platform/posix/sized_thread.h"

namespace nesk::host {

void run(platform::ProcessImage image) {
  // Set by the start-up hook; the restart hands the web view's session over through it.
  platform::AppHandle* running = nullptr;
  DesktopHostServices services(std::move(image), [&running](platform::AppHandle::RestartContinuation then) {
    // Before setup has run there is no session to hand over, so the exec follows at once with an
    // empty variable list.
    if (running == nullptr) return then({});
    running->prepare_restart(std::move(then));
  });

  platform::AppBuilder builder;
  builder
      .invoke_handler(
          [&services](platform::AppHandle&, const platform::CommandCall& call, platform::CommandReply reply) {
            return dispatch_command(call.name, call.args, services.services(), std::move(reply));
          })
      .setup([&running](platform::AppHandle& app) {
        running = &app;
        return setup_app(app);
      });

  std::optional<platform::AppContext> context;
  // The context is built on a thread with CONTEXT_THREAD_STACK bytes of stack; a failure to start
  // that thread ends the program through fatal.
  const Result<void> built_context = platform::run_on_sized_thread(
      "nesk-config", CONTEXT_THREAD_STACK,
      [&context] { context.emplace(config::build_app_context(config::embedded_asset_store())); });
  if (!built_context) platform::fatal("unable to create thread with 8MiB stack: " + built_context.message());

  Result<std::unique_ptr<platform::App>> app = std::move(builder).build(std::move(*context));
  if (!app) platform::fatal("error while running the Nesk Rovov application: " + app.message());
  (*app)->run();
}

}  // namespace nesk::host
