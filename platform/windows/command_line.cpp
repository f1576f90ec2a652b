/*
 * Quotes each argument only when needed and joins them with single spaces into one Windows command
 * line.
 */
#include "platform/windows/command_line.h"

namespace nesk::platform::windows {

std::string quote_argument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only in front of a quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled so that the closing quote is not read as escaped.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string command_line(const std::vector<std::string>& arguments) {
  std::string out;
  for (const std::string& argument : arguments) {
    if (!out.empty()) out += ' ';
    out += quote_argument(argument);
  }
  return out;
}

}  // namespace nesk::platform::windows
