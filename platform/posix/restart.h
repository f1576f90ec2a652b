#pragma once
// Restarting the program in place: the same process becomes a fresh run of the same executable with
// the arguments it was started with.

#include <string>
#include <vector>

namespace nesk::platform {

struct ProcessImage {
  std::string executable;
  std::vector<std::string> arguments;  // argv, argv[0] included
};

// Call at the very start of main, before anything (GTK's option parsing) can change argv.
ProcessImage capture_process_image(int argc, char** argv);

// The environment a new image starts with: `current` (a NULL-terminated "NAME=value" list) with each
// of `added` ("NAME=value") in place of the variable of the same name, or after the others.
std::vector<std::string> environment_with(char* const* current, const std::vector<std::string>& added);

// Flushes standard output and error, marks every descriptor above 2 close-on-exec and executes the
// image with the process environment and `added` (see environment_with). The process environment
// itself is never changed: other threads may be reading it. When the exec fails, the process ends
// all the same, with the reason on standard error.
[[noreturn]] void restart_in_place(const ProcessImage& image, const std::vector<std::string>& added = {});

}  // namespace nesk::platform
