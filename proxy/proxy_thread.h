#pragma once
// The proxy thread: the local server on 127.0.0.1:1420 with its own runtime, started once by the
// host and never joined.

#include <cstdio>
#include <filesystem>
#include <future>
#include <string>

#include "platform/core/result.h"
#include "proxy/local_address.h"
#include "proxy/runtime.h"

namespace nesk::proxy {

// What the host moves into the proxy thread; the thread owns it from then on.
struct ProxyThreadArgs {
  std::filesystem::path ui_dir;  // as chosen: may be relative or empty, not checked
  std::string upstream;          // the effective upstream URL, exactly as chosen
  std::promise<void> ready_tx;   // set once the server listens; dropped unsent if it cannot start
};

// Where and how to serve. Production uses the defaults; tests and benchmarks may pick another
// address (port 0 for any free port).
struct ServerOptions {
  std::string address{LOCAL_ADDRESS};
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

// The proxy thread's body: a runtime with one worker per logical processor, then the local server
// until the process ends. If the server cannot start (or ever stops), it writes
// "local server exited: <reason>" to standard error and returns.
void proxy_thread_main(ProxyThreadArgs args);
void proxy_thread_main(ProxyThreadArgs args, const ServerOptions& options);

// In order: the forwarder (and its HTTP client), the router, the address, the bind, the
// standard-output line, the ready signal, then serving. Returns only with the error that ended it.
Result<void> run_local_server(Runtime& runtime, std::filesystem::path ui_dir, std::string upstream,
                              std::promise<void> ready_tx, const ServerOptions& options = {});

}  // namespace nesk::proxy
