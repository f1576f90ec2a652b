#pragma once
// Who the program is: the names compiled into it. Header-only so that the host's settings code can
// name the configuration directory without linking the rest of the app context.

#include <string_view>

namespace nesk::config {

inline constexpr std::string_view kProductName = "Nesk Rovov";
inline constexpr std::string_view kVersion = "0.1.0";
// Names the per-user configuration directory.
inline constexpr std::string_view kIdentifier = "com.nesk.rovov";
// Carries the sign-in and other session cookies across a relaunch (never to disk).
inline constexpr std::string_view kRelaunchCookiesVariable = "NESK_RELAUNCH_SESSION_COOKIES";

}  // namespace nesk::config
