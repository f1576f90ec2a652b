// The environment as text: a value that is not UTF-8 counts as unset.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/core/env.h"

namespace nesk::platform {
namespace {

TEST(MapEnv, AnswersSetValidValuesOnly) {
  // EMPTY shows that an empty value is still a set value, and BAD holds a byte sequence that is
  // not valid UTF-8, which get reports as unset.
  MapEnv env{{"A", "value"}, {"EMPTY", ""}, {"BAD", "\xFF"}};
  EXPECT_EQ(env.get("A"), "value");
  EXPECT_EQ(env.get("EMPTY"), "");
  EXPECT_EQ(env.get("BAD"), std::nullopt);
  EXPECT_EQ(env.get("MISSING"), std::nullopt);
  env.set("A", "other");
  // unset removes the key entirely, so get answers nullopt, not the empty string it held before.
  env.unset("EMPTY");
  EXPECT_EQ(env.get("A"), "other");
  EXPECT_EQ(env.get("EMPTY"), std::nullopt);
}

TEST(ProcessEnv, ReadsTheProcessEnvironmentAtEveryCall) {
  // The object is built before the variable changes. Each get below sees the latest setenv, so
  // nothing is cached at construction. Only a valid UTF-8 value reads back, and the invalid
  // sequence reads as unset.
  const ProcessEnv env;
  ::unsetenv("NESK_TEST_VARIABLE");
  EXPECT_EQ(env.get("NESK_TEST_VARIABLE"), std::nullopt);
  ::setenv("NESK_TEST_VARIABLE", "", 1);
  EXPECT_EQ(env.get("NESK_TEST_VARIABLE"), "");
  ::setenv("NESK_TEST_VARIABLE", "caf\xC3\xA9", 1);
  EXPECT_EQ(env.get("NESK_TEST_VARIABLE"), "caf\xC3\xA9");
  ::setenv("NESK_TEST_VARIABLE", "caf\xE9", 1);
  EXPECT_EQ(env.get("NESK_TEST_VARIABLE"), std::nullopt);
  ::unsetenv("NESK_TEST_VARIABLE");
}

}  // namespace
}  // namespace nesk::platform
