/*
 * Builds the real host services; services_ is declared last, so every member it refers to is
 * already constructed.
 */
#include "host/desktop_host_services.h"

#include "host/settings_file.h"

namespace nesk::host {

DesktopHostServices::DesktopHostServices(platform::ProcessImage image, ExecRestarter::CleanUp before_restart)
    : restarter_(std::move(image), std::move(before_restart)),
      services_{env_, app_config_dir(env_), launcher_, restarter_, background_} {}

}  // namespace nesk::host
