#pragma once
// Writes a built store as sources of the executable: one blob of keys and streams, and a small C++
// file that defines a function returning the store's StoreData over that blob.

#include <filesystem>
#include <string>

#include "config/bundler/store_builder.h"
#include "platform/core/result.h"

namespace nesk::config {

struct StoreSources {
  std::filesystem::path blob;
  std::filesystem::path source;
  std::string function;  // defined in namespace nesk::config as `const StoreData& function()`
};

Result<void> write_store_sources(const BuiltStore& store, const StoreSources& out);

}  // namespace nesk::config
