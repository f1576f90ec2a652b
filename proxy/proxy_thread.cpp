/*
 * Runs the proxy thread: it builds a runtime, then the forwarder, router and listening server,
 * prints the listening address, signals the host through the promise and blocks until serving
 * ends. If the runtime cannot be created, the process aborts. Any other failure is written to the
 * error stream before the runtime shuts down.
 */
#include "proxy/proxy_thread.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <charconv>
#include <cstdlib>
#include <optional>

#include "proxy/forwarder.h"
#include "proxy/local_server.h"
#include "proxy/router.h"
#include "proxy/static_files.h"

namespace nesk::proxy {

using boost::asio::ip::tcp;

namespace {

// Splits at the last colon, so "[::1]:8080" gives host "::1" and port 8080 once the brackets are
// stripped. Any bad port or address yields the same syntax error.
Result<tcp::endpoint> parse_socket_address(std::string_view text) {
  const Error invalid = make_error("invalid socket address syntax");
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return invalid;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (port_text.empty() || ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535) {
    return invalid;
  }
  boost::system::error_code parse_error;
  const auto address = boost::asio::ip::make_address(std::string(host), parse_error);
  if (parse_error) return invalid;
  return tcp::endpoint(address, static_cast<unsigned short>(port));
}

std::string endpoint_text(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  // IPv6 addresses get their brackets back, so the printed line is a usable URL authority, for
  // example "[::1]:1420".
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

// One line in one write, flushed at once: other threads print lines too, and a pipe reader waits
// for it.
void write_line(std::FILE* stream, const std::string& text) {
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

Result<void> run_local_server(Runtime& runtime, std::filesystem::path ui_dir, std::string upstream,
                              std::promise<void> ready_tx, const ServerOptions& options) {
  auto forward = make_forwarder(std::move(upstream));
  if (!forward) return forward.error();

  Router router(StaticFiles(ui_dir), std::move(*forward));

  const auto endpoint = parse_socket_address(options.address);
  if (!endpoint) return endpoint.error();

  auto server = LocalServer::bind(runtime, *endpoint, std::move(router));
  if (!server) return server.error();

  // Prints the address as requested, so with port 0 the line shows port 0 rather than the port
  // actually bound.
  write_line(options.out, "Nesk Rovov local proxy on http://" + endpoint_text(*endpoint));

  try {
    ready_tx.set_value();
  } catch (const std::future_error&) {
    // Nobody waits any more, or the signal was given already: nothing to do.
  }
  // This function may never return, so replacing the promise releases its shared state now instead
  // of at return.
  ready_tx = std::promise<void>();

  std::promise<Error> ended;
  (*server)->serve([&ended](Error error) { ended.set_value(std::move(error)); });
  // Blocks this thread until the acceptor reports the end; that error then converts into the
  // failed result.
  return ended.get_future().get();
}

void proxy_thread_main(ProxyThreadArgs args) { proxy_thread_main(std::move(args), ServerOptions{}); }

void proxy_thread_main(ProxyThreadArgs args, const ServerOptions& options) {
  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& error) {
    std::fprintf(options.err, "fatal: the local server's runtime could not be created: %s\n", error.what());
    std::fflush(options.err);
    std::abort();
  }
  const auto result = run_local_server(*runtime, std::move(args.ui_dir), std::move(args.upstream),
                                       std::move(args.ready_tx), options);
  // Reached only after serving stopped or never started; shutdown follows in both cases.
  if (!result) write_line(options.err, "local server exited: " + result.message());
  runtime->shutdown();
}

}  // namespace nesk::proxy
