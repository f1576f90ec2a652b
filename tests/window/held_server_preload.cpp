// Loaded into the program by the window tests (LD_PRELOAD) to start it with its local server held
// back, as on a machine where the server comes up late. The program is unchanged: the first bind of
// port 1420 waits until the test writes one byte to its channel, and each load that the web view
// reports as failed is written to the channel as one line "load-failed <address>", while the web
// view still handles that failure. The channel is the descriptor named by NESK_TEST_CHANNEL_FD.

#include <dlfcn.h>
#include <glib-object.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr in_port_t kLocalServerPort = 1420;

int channel() {
  const char* fd = std::getenv("NESK_TEST_CHANNEL_FD");
  return fd != nullptr ? std::atoi(fd) : -1;
}

void send_line(std::string_view line) {
  const int fd = channel();
  while (fd >= 0 && !line.empty()) {
    const ssize_t sent = ::write(fd, line.data(), line.size());
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void wait_for_go() {
  char byte;
  while (::read(channel(), &byte, 1) < 0 && errno == EINTR) {
  }
}

bool is_local_server_port(const sockaddr* address, socklen_t length) {
  if (address == nullptr || address->sa_family != AF_INET || length < sizeof(sockaddr_in)) return false;
  return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port) == kLocalServerPort;
}

// Runs within the signal's emission, before the program's own handlers and the web view's: the
// program cannot take another event before they all ran.
gboolean on_load_failed(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  // The signal's values: the web view, the load event, the failing address, the error.
  if (count >= 3) {
    const char* uri = g_value_get_string(&values[2]);
    send_line("load-failed " + std::string(uri != nullptr ? uri : "") + "\n");
  }
  return TRUE;
}

}  // namespace

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
  static const auto real = reinterpret_cast<int (*)(int, const sockaddr*, socklen_t)>(dlsym(RTLD_NEXT, "bind"));
  static std::atomic<bool> held{false};
  if (channel() >= 0 && is_local_server_port(address, length) && !held.exchange(true)) wait_for_go();
  return real(fd, address, length);
}

// The program's first navigation is the moment its web view exists: the failure reports start there.
extern "C" void webkit_web_view_load_uri(GObject* view, const gchar* uri) {
  static const auto real = reinterpret_cast<void (*)(GObject*, const gchar*)>(dlsym(RTLD_NEXT, "webkit_web_view_load_uri"));
  static bool watching = false;
  if (!watching && channel() >= 0) {
    watching = true;
    g_signal_add_emission_hook(g_signal_lookup("load-failed", G_OBJECT_TYPE(view)), 0, on_load_failed, nullptr,
                               nullptr);
  }
  real(view, uri);
}
