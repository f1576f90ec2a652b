#pragma once
// The desktop's file manager over D-Bus (org.freedesktop.FileManager1 on the session bus).

#include <string>
#include <vector>

#include "platform/core/result.h"

namespace nesk::platform {

// Opens the folders of the items with the items selected. Fails when there is no session bus or no
// file manager answers, with D-Bus's own description.
Result<void> show_items_in_file_manager(const std::vector<std::string>& uris);

}  // namespace nesk::platform
