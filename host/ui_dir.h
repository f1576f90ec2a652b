#pragma once
// Which directory the local proxy serves the front end from, chosen once at start-up.

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/env.h"

namespace nesk::host {

inline constexpr std::string_view UI_DIR_VARIABLE = "NESK_UI_DIR";

// NESK_UI_DIR verbatim when it is set (even empty); else "<resources>/_up_/ui" when something
// exists there; else "<resources>/ui" unchecked; "./ui" only without a resource directory.
std::string choose_ui_dir(const platform::Env& env, const std::optional<std::string>& resource_dir);

}  // namespace nesk::host
