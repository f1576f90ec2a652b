/*
 * Makes sure the standard streams are open, then runs the host.
 */
#include "host/run.h"
#include "platform/core/standard_streams.h"

int main(int argc, char** argv) {
  nesk::platform::fill_closed_standard_streams();
  nesk::host::run(nesk::platform::capture_process_image(argc, argv));
}
