/*
 * Builds the store from the generated data on the first call; later calls return the same object.
 */
#include "config/assets/embedded_assets.h"

namespace nesk::config {

const AssetStore& embedded_asset_store() {
  static const TableAssetStore store(embedded_store_data());
  return store;
}

}  // namespace nesk::config
