// The tests talk to servers on 127.0.0.1 only: a proxy configured in the environment of the
// machine that runs them must not stand in between. Runs before main, before any thread exists.

#include <cstdlib>
#include <initializer_list>

namespace {

const bool kNoProxy = [] {
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                           "ALL_PROXY"}) {
    ::unsetenv(name);
  }
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);
  return true;
}();

}  // namespace
