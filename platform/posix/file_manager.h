#pragma once
// The desktop's file manager over D-Bus (org.freedesktop.FileManager1 on the session bus).

#include <functional>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace nesk::platform {

// Asks the file manager to open the folders of the items with the items selected, and returns at
// once: a file manager that the bus must start first can take seconds. `done` runs later from the
// calling thread's main context with the outcome: a failure when there is no session bus or no file
// manager answers in time, with D-Bus's own description.
void show_items_in_file_manager(const std::vector<std::string>& uris, std::function<void(Result<void>)> done);

}  // namespace nesk::platform
