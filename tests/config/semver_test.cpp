#include <gtest/gtest.h>

#include "platform/app/semver.h"

namespace nesk::platform {
namespace {

TEST(SemVer, ParsesValidVersions) {
  struct Case {
    const char* text;
    SemVer expected;
  };
  const Case cases[] = {
      {"0.1.0", {0, 1, 0, {}, {}}},
      {"1.2.3", {1, 2, 3, {}, {}}},
      {"10.20.30", {10, 20, 30, {}, {}}},
      {"1.0.0-alpha", {1, 0, 0, {"alpha"}, {}}},
      {"1.0.0-alpha.1", {1, 0, 0, {"alpha", "1"}, {}}},
      {"1.0.0-0.3.7", {1, 0, 0, {"0", "3", "7"}, {}}},
      {"1.0.0-x-y-z.--", {1, 0, 0, {"x-y-z", "--"}, {}}},
      {"1.0.0+20130313144700", {1, 0, 0, {}, {"20130313144700"}}},
      {"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, {"beta"}, {"exp", "sha", "5114f85"}}},
      {"1.0.0+001", {1, 0, 0, {}, {"001"}}},
      {"1.0.0-rc.1+build.1-2", {1, 0, 0, {"rc", "1"}, {"build", "1-2"}}},
      {"18446744073709551615.0.0", {18446744073709551615ULL, 0, 0, {}, {}}},
  };
  for (const Case& c : cases) {
    const auto v = parse_semver(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.message();
    EXPECT_EQ(*v, c.expected) << c.text;
  }
}

TEST(SemVer, RefusesInvalidVersions) {
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "01.1.1", "1.01.1", "1.1.01", "v1.2.3", " 1.2.3", "1.2.3 ",
        "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a.", "1.2.3+a..b", "1.2.3-a_b",
        "1.2.3-é", "-1.2.3", "1.-2.3", "+1.2.3", "18446744073709551616.0.0", "1..3", "a.b.c"}) {
    const auto v = parse_semver(text);
    EXPECT_FALSE(v) << text;
    if (!v) {
      EXPECT_EQ(v.message(), "invalid semantic version: " + std::string(text));
    }
  }
}

}  // namespace
}  // namespace nesk::platform
