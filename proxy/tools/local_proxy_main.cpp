// Runs the local server without the window: for end-to-end checks, browser tests and benchmarks.
//
//   nesk-local-proxy [--address HOST:PORT] UI_DIR [UPSTREAM_URL]
//
// Without --address it runs exactly the proxy thread the host starts (127.0.0.1:1420). It returns
// only when the server cannot start, with status 1.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/standard_streams.h"
#include "proxy/proxy_thread.h"

int main(int argc, char** argv) {
  nesk::platform::fill_closed_standard_streams();
  using namespace nesk::proxy;
  std::vector<std::string> positional;
  std::string address;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--address") == 0 && i + 1 < argc) {
      address = argv[++i];
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    std::fprintf(stderr, "usage: %s [--address HOST:PORT] UI_DIR [UPSTREAM_URL]\n", argv[0]);
    return 2;
  }
  ProxyThreadArgs args{positional[0], positional.size() > 1 ? positional[1] : std::string(), {}};
  if (address.empty()) {
    proxy_thread_main(std::move(args));
  } else {
    ServerOptions options;
    options.address = address;
    proxy_thread_main(std::move(args), options);
  }
  return 1;
}
