/*
 * Checks the text form of cookie records. Encoding and then decoding gives back the same list, and
 * an empty list encodes as "[]". Text that is not an array of complete, correctly typed records
 * decodes to an empty list. take_carried_cookies reads records from the named environment variable
 * and removes that variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gtk/relaunch_cookies.h"

namespace nesk::platform::gtk {
namespace {

TEST(RelaunchCookies, RecordsSurviveTheirText) {
  // These values hold "=", ";" and non-ASCII bytes, and one domain starts with a dot, to show that
  // all of these survive the round trip.
  const std::vector<CookieRecord> records{
      {"session", "a=b; c", "127.0.0.1", "/", false, true, 1},
      {"pref", "\xC3\xA9t\xC3\xA9", ".example.test", "/api", true, false, 2},
  };
  EXPECT_EQ(decode_cookie_records(encode_cookie_records(records)), records);
  EXPECT_EQ(encode_cookie_records({}), "[]");
}

TEST(RelaunchCookies, UnreadableTextCarriesNothing) {
  // The cases include an array of numbers, a record missing its fields, and a name given as a
  // number. Each one yields nothing rather than a partial list.
  for (const char* text : {"", "{}", "[1]", "[{\"name\":\"x\"}]", "not json",
                           "[{\"name\":1,\"value\":\"\",\"domain\":\"\",\"path\":\"\",\"secure\":false,"
                           "\"http_only\":false,\"same_site\":0}]"}) {
    EXPECT_TRUE(decode_cookie_records(text).empty()) << text;
  }
}

TEST(RelaunchCookies, TakenOutOfTheVariableTheAppNamesOnce) {
  const std::vector<CookieRecord> records{{"s", "1", "localhost", "/", false, false, 0}};
  ::setenv("SOME_APP_CARRIED_COOKIES", encode_cookie_records(records).c_str(), 1);
  // Neither a different name nor an empty name picks up the variable that was set.
  EXPECT_TRUE(take_carried_cookies("OTHER_APP_CARRIED_COOKIES").empty());
  EXPECT_TRUE(take_carried_cookies("").empty());
  EXPECT_EQ(take_carried_cookies("SOME_APP_CARRIED_COOKIES"), records);
  // A successful take unsets the variable, so the second take below finds nothing.
  EXPECT_EQ(std::getenv("SOME_APP_CARRIED_COOKIES"), nullptr);
  EXPECT_TRUE(take_carried_cookies("SOME_APP_CARRIED_COOKIES").empty());
}

}  // namespace
}  // namespace nesk::platform::gtk
