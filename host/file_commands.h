#pragma once
// The page's two file actions on a server file path: map it onto the NAS mount, check it, and open
// it or show it in the file manager. Both answer at once; the started program is not watched.

#include <string_view>

#include "host/launcher.h"
#include "platform/core/env.h"
#include "platform/core/result.h"

namespace nesk::host {

Result<void> open_file(std::string_view path, const platform::Env& env, Launcher& launcher);
Result<void> reveal_file(std::string_view path, const platform::Env& env, Launcher& launcher);

}  // namespace nesk::host
