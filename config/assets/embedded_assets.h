#pragma once
// The copy of ui/ compiled into the program when it was built.

#include "config/assets/asset_store.h"

namespace nesk::config {

// Generated from ui/ at build time.
const StoreData& embedded_store_data();

const AssetStore& embedded_asset_store();

}  // namespace nesk::config
