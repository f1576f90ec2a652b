#pragma once
// One connection of the local server, driven from a byte string: a client sends the bytes, reads
// everything the server answers, and closes its sending side once the server is idle. Forwarded
// requests go to a stand-in forwarder whose behaviour the request path picks (echo the body,
// stream, cut off, never answer, ...), so the sessions' forwarding paths are exercised too.

#include <string_view>

namespace nesk::proxy::fuzz {

// Runs the connection to its end. Stops the process when the server hangs, or when it still holds
// answer bytes in memory after the connection is gone.
void run_connection(std::string_view client_bytes);

}  // namespace nesk::proxy::fuzz
