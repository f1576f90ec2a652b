#pragma once
// A connection's handlers run through `contained`: whatever one of them throws (no memory, a
// forwarder callback that fails) ends that connection alone, and the loop goes on with the others.

#include <utility>

namespace nesk::proxy {

// `connection` must stay alive while the handler runs (the handler holds it) and offer a
// `fail() noexcept` that closes it.
template <class Connection, class Handler>
auto contained(Connection* connection, Handler&& handler) {
  return [connection, handler = std::forward<Handler>(handler)](auto&&... args) mutable {
    try {
      handler(std::forward<decltype(args)>(args)...);
    } catch (...) {
      connection->fail();
    }
  };
}

}  // namespace nesk::proxy
