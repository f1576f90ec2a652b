#pragma once
// A program started with standard input, output or error closed would hand that number out to
// the next descriptor it opens (an eventfd, a socket, the display connection), and its own lines
// for that stream would be written into it. Called first thing in main, before any thread starts.

namespace nesk::platform {

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed.
void fill_closed_standard_streams();

}  // namespace nesk::platform
