#pragma once
// This program's permissions: the application's permission manifest grants one host command each;
// the window's capability gives those permissions to the window "main" when it shows a page of the
// local server (http://127.0.0.1:1420 or http://localhost:1420, any path, query or fragment) or a
// page of the app's own scheme.

#include <span>
#include <string_view>

#include "platform/app/permissions.h"

namespace nesk::config {

// Pages that the app serves itself from its embedded copy of the front end use this URL scheme.
inline constexpr std::string_view kAppScheme = "nesk";
inline constexpr std::string_view kMainWindowLabel = "main";

std::span<const platform::Permission> app_permissions();
const platform::Capability& main_window_capability();

}  // namespace nesk::config
