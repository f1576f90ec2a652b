#pragma once
// The page's two file actions on a server file path: map it onto the NAS mount, check it, and open
// it or show it in the file manager. The check asks the file system, which for a share whose server
// is gone may not answer for minutes, so it runs away from the window's thread; the action and the
// answer follow on the main thread. The started program is not watched.

#include <functional>
#include <string_view>

#include "host/host_services.h"
#include "platform/core/result.h"

namespace nesk::host {

enum class FileAction { open, reveal };

// `done` runs once, on the main thread, with the action's outcome or the refusal. The NAS variables
// are read now, on the calling thread.
void act_on_file(FileAction action, std::string_view path, HostServices& services,
                 std::function<void(Result<void>)> done);

}  // namespace nesk::host
