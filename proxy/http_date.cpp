/*
 * Writes and reads HTTP dates in the fixed "Sun, 06 Nov 1994 08:49:37 GMT" form, always in UTC.
 * Formatting goes through gmtime_r and the name tables. Parsing checks the fixed separators, reads
 * two-digit fields, looks up the month and converts with timegm.
 */
#include "proxy/http_date.h"

#include <time.h>

#include <array>
#include <cstdio>

namespace nesk::proxy {
namespace {

// Fixed English names: the process locale (which a GUI sets from the environment) must not leak
// into protocol text.
constexpr std::array<std::string_view, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool two_digits(std::string_view text, std::size_t at, int& out) {
  // Callers must keep at and at+1 inside text. Here the size check of 29 ensures that.
  const char a = text[at], b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  out = (a - '0') * 10 + (b - '0');
  return true;
}

}  // namespace

std::string format_http_date(std::time_t time) {
  std::tm tm{};
  ::gmtime_r(&time, &tm);
  char buffer[40];
  // The output is 29 characters, so 40 leaves room for the terminator.
  const int n = std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                              kDays[static_cast<std::size_t>(tm.tm_wday)].data(), tm.tm_mday,
                              kMonths[static_cast<std::size_t>(tm.tm_mon)].data(), tm.tm_year + 1900,
                              tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::optional<std::time_t> parse_http_date(std::string_view text) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  std::tm tm{};
  int century = 0, year = 0;
  // The year is read as two pairs: "1994" gives century 19 and year 94, so tm_year becomes 94.
  if (!two_digits(text, 5, tm.tm_mday) || !two_digits(text, 12, century) ||
      !two_digits(text, 14, year) || !two_digits(text, 17, tm.tm_hour) ||
      !two_digits(text, 20, tm.tm_min) || !two_digits(text, 23, tm.tm_sec)) {
    return std::nullopt;
  }
  int month = -1;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    // Only the month name is looked up. The day name is never checked against kDays.
    if (kMonths[i] == text.substr(8, 3)) month = static_cast<int>(i);
  }
  if (month < 0) return std::nullopt;
  tm.tm_mon = month;
  tm.tm_year = century * 100 + year - 1900;
  // timegm reads tm as UTC, where mktime would use the local zone.
  return ::timegm(&tm);
}

}  // namespace nesk::proxy
