#include "host/setup.h"

#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "host/menu.h"
#include "host/server_url.h"
#include "host/settings_file.h"
#include "host/startup_line.h"
#include "host/ui_dir.h"
#include "platform/core/fatal.h"
#include "platform/core/os_error.h"

namespace nesk::host {

Result<void> setup_app(platform::AppHandle& app, const SetupSeams& seams) {
  const EffectiveServerUrl upstream = effective_server_url(seams.env, app_config_dir(seams.env));
  std::string ui_dir = choose_ui_dir(seams.env, app.resource_dir());

  const std::string line = startup_line(upstream.url, ui_dir);
  std::fwrite(line.data(), 1, line.size(), seams.out);
  std::fflush(seams.out);

  std::promise<void> ready_tx;
  const std::future<void> ready_rx = ready_tx.get_future();
  seams.start_proxy(proxy::ProxyThreadArgs{std::move(ui_dir), upstream.url, std::move(ready_tx)});
  // A signal, a time-out and a thread that ended without signalling all lead on.
  ready_rx.wait_for(seams.ready_wait);

  return install_app_menu(app);
}

Result<void> setup_app(platform::AppHandle& app) {
  const platform::ProcessEnv env;
  return setup_app(app, SetupSeams{env, start_proxy_thread});
}

void start_proxy_thread(proxy::ProxyThreadArgs args) {
  try {
    std::thread([args = std::move(args)]() mutable { proxy::proxy_thread_main(std::move(args)); }).detach();
  } catch (const std::system_error& error) {
    platform::fatal("failed to spawn thread: " + platform::os_error_text(error.code().value()));
  }
}

}  // namespace nesk::host
