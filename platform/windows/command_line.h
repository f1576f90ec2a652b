#pragma once
// The command line that Windows hands a new process, built from an argument list so that the C
// runtime's parser gives back exactly those arguments.

#include <string>
#include <vector>

namespace nesk::platform::windows {

// An argument is quoted when it is empty or holds a blank, a tab, a line end or a quote; inside
// quotes, backslashes before a quote or the closing quote are doubled.
std::string quote_argument(const std::string& argument);

std::string command_line(const std::vector<std::string>& arguments);

}  // namespace nesk::platform::windows
