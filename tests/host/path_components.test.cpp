// Paths taken component by component.

#include <gtest/gtest.h>

#include "platform/core/path_components.h"

namespace nesk::platform {
namespace {

TEST(PathComponents, ParentAndFileName) {
  struct Case {
    const char* path;
    std::optional<std::string> parent;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"/a/b", "/a", "b"},
      {"/a//b/", "/a", "b"},
      {"/a/./b/.", "/a", "b"},
      {"/a", "/", "a"},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"a", "", "a"},
      {"./a", ".", "a"},
      {"/a/..", "/a", std::nullopt},
      {"..", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parent_path(c.path), c.parent) << c.path;
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
  }
}

TEST(PathComponents, StartsWithComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* base;
    bool expected;
  };
  const Case cases[] = {
      {"/Volumes/Art/x", "/Volumes/Art", true},
      {"/Volumes/Art", "/Volumes/Art/", true},
      {"/Volumes//Art/./x", "/Volumes/Art", true},
      {"/Volumes/Art2/x", "/Volumes/Art", false},
      {"/Volumes/Ar", "/Volumes/Art", false},
      {"/Volumes/Art/../x", "/Volumes/Art", true},  // no resolution here: canonicalise first
      {"/x", "/", true},
      {"/x", "", true},
      {"x", "", true},
      {"/x", "x", false},
      {"x", "/", false},
      {"Volumes/Art/x", "/Volumes/Art", false},
  };
  for (const Case& c : cases) EXPECT_EQ(path_starts_with(c.path, c.base), c.expected) << c.path << " ~ " << c.base;
}

TEST(PathComponents, SamePathIgnoresSpellingOnly) {
  EXPECT_TRUE(same_path("/a//b/", "/a/b"));
  EXPECT_TRUE(same_path("/a/./b", "/a/b"));
  EXPECT_FALSE(same_path("/a/../b", "/b"));
  EXPECT_FALSE(same_path("a/b", "/a/b"));
  EXPECT_FALSE(same_path("/a/b/c", "/a/b"));
}

TEST(PathComponents, JoinReplacesWithAnAbsoluteRest) {
  EXPECT_EQ(join_path("/Volumes/Art", "x/y"), "/Volumes/Art/x/y");
  EXPECT_EQ(join_path("/Volumes/Art/", "x"), "/Volumes/Art/x");
  EXPECT_EQ(join_path("/Volumes/Art", "/etc/passwd"), "/etc/passwd");
  EXPECT_EQ(join_path("", "x"), "x");
  EXPECT_EQ(join_path("/m", ""), "/m/");
}

}  // namespace
}  // namespace nesk::platform
