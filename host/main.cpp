#include "host/run.h"

int main(int argc, char** argv) { nesk::host::run(nesk::platform::capture_process_image(argc, argv)); }
