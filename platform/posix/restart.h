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

// Flushes standard output and error, marks every descriptor above 2 close-on-exec and executes the
// image. When that fails, the process ends all the same, with the reason on standard error.
[[noreturn]] void restart_in_place(const ProcessImage& image);

}  // namespace nesk::platform
