#pragma once
// This program's app context: the configuration compiled into it, built once at start and handed
// to the window layer, which reads it from then on.

#include <string_view>

#include "config/assets/asset_store.h"
#include "platform/app/app_context.h"

namespace nesk::config {

inline constexpr std::string_view kPackageName = "nesk-vault-client";
inline constexpr std::string_view kPackageDescription = "Nesk Rovov desktop client";
inline constexpr std::string_view kPackageAuthors = "";
inline constexpr std::string_view kStartUrl = "http://127.0.0.1:1420/";

// Builds the context around `assets` (the compiled-in store in the program, any store in tests).
platform::AppContext build_app_context(const AssetStore& assets);

}  // namespace nesk::config
