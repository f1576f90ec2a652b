/*
 * Checks that the data and cache homes use XDG_DATA_HOME and XDG_CACHE_HOME when these are
 * absolute. A relative or empty value falls back to HOME plus ".local/share" or ".cache". With no
 * absolute base available, the result is nullopt.
 */
#include <gtest/gtest.h>

#include "platform/posix/user_dirs.h"

namespace nesk::platform {
namespace {

TEST(UserDirs, DataAndCacheHomesFollowTheConventions) {
  const MapEnv both{{"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/home/u"}};
  EXPECT_EQ(user_data_home(both), "/x/data");
  EXPECT_EQ(user_cache_home(both), "/x/cache");

  const MapEnv relative{{"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", ""}, {"HOME", "/home/u"}};
  EXPECT_EQ(user_data_home(relative), "/home/u/.local/share");
  EXPECT_EQ(user_cache_home(relative), "/home/u/.cache");

  // A relative HOME with no XDG variables gives no directory at all.
  const MapEnv none{{"HOME", "home"}};
  EXPECT_EQ(user_data_home(none), std::nullopt);
  EXPECT_EQ(user_cache_home(none), std::nullopt);
}

}  // namespace
}  // namespace nesk::platform
