#include "proxy/forward/curl_loop.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <cerrno>

#include "platform/core/os_error.h"
#include "proxy/forward/contained.h"

namespace nesk::proxy::forward {
namespace {

// curl_global_init must run once before any other curl call; it is never undone.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// Bits of a socket's entry in CurlLoop::sockets_.
constexpr std::uint8_t kIn = 1;
constexpr std::uint8_t kOut = 2;
constexpr std::uint8_t kRegistered = 4;
constexpr std::uint8_t kParked = 8;  // curl does not wait on it now
constexpr std::uint8_t kOwned = 16;  // opened through the loop

}  // namespace

Result<std::unique_ptr<CurlLoop>> CurlLoop::create(long max_idle) {
  if (!curl_ready()) return make_error("curl_global_init failed");
  auto mailbox = Mailbox::create();
  if (!mailbox) return mailbox.error();
  int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0) return make_error("epoll_create1: " + platform::os_error_text(errno));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = (*mailbox)->fd();
  if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, (*mailbox)->fd(), &event) != 0) {
    auto message = "epoll_ctl: " + platform::os_error_text(errno);
    ::close(epoll_fd);
    return make_error(std::move(message));
  }
  CURLM* multi = curl_multi_init();
  if (!multi) {
    ::close(epoll_fd);
    return make_error("curl_multi_init failed");
  }
  std::unique_ptr<CurlLoop> loop(new CurlLoop(epoll_fd, multi, std::move(*mailbox)));
  // Without its callbacks the loop would never hear of a socket; a pool left to curl's default
  // would shrink with the number of running transfers.
  CURLMcode code = CURLM_OK;
  const auto set = [&](CURLMoption option, auto value) {
    if (code == CURLM_OK) code = curl_multi_setopt(multi, option, value);
  };
  set(CURLMOPT_SOCKETFUNCTION, &CurlLoop::on_socket);
  set(CURLMOPT_SOCKETDATA, static_cast<void*>(loop.get()));
  set(CURLMOPT_TIMERFUNCTION, &CurlLoop::on_timer);
  set(CURLMOPT_TIMERDATA, static_cast<void*>(loop.get()));
  set(CURLMOPT_MAXCONNECTS, max_idle);
  if (code != CURLM_OK) return make_error(std::string("curl_multi_setopt: ") + curl_multi_strerror(code));
  return loop;
}

CurlLoop::CurlLoop(int epoll_fd, CURLM* multi, std::shared_ptr<Mailbox> mailbox)
    : epoll_fd_(epoll_fd), multi_(multi), mailbox_(std::move(mailbox)) {}

CurlLoop::~CurlLoop() {
  mailbox_->close();
  curl_multi_cleanup(multi_);
  ::close(epoll_fd_);
}

CurlLoop::Socket& CurlLoop::socket_entry(curl_socket_t socket) {
  auto index = static_cast<std::size_t>(socket);
  if (index >= sockets_.size()) sockets_.resize(index + 64);
  return sockets_[index];
}

Result<void> CurlLoop::watch(curl_socket_t socket, std::uint8_t wanted) {
  Socket& entry = socket_entry(socket);
  epoll_event event{};
  event.events = ((wanted & kIn) ? EPOLLIN : 0u) | ((wanted & kOut) ? EPOLLOUT : 0u);
  event.data.fd = socket;
  if (!(entry.state & kRegistered) || (entry.state & (kIn | kOut)) != wanted) {
    int op = (entry.state & kRegistered) ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
    int rc = ::epoll_ctl(epoll_fd_, op, socket, &event);
    // The set may know the descriptor otherwise than the table says (a number reused after a close
    // the loop did not see): the other operation then fits.
    if (rc != 0 && ((op == EPOLL_CTL_MOD && errno == ENOENT) || (op == EPOLL_CTL_ADD && errno == EEXIST))) {
      op = op == EPOLL_CTL_MOD ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
      rc = ::epoll_ctl(epoll_fd_, op, socket, &event);
    }
    if (rc != 0) {
      entry.state &= kOwned;
      return make_error("epoll_ctl: " + platform::os_error_text(errno));
    }
  }
  entry.state = static_cast<std::uint8_t>((entry.state & kOwned) | kRegistered | wanted);
  return {};
}

void CurlLoop::unwatch(curl_socket_t socket) {
  Socket& entry = socket_entry(socket);
  // Gone from the set already when its descriptor was closed: nothing to report then.
  if (entry.state & kRegistered) ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, socket, nullptr);
  entry.state &= kOwned;
}

void CurlLoop::broken(CURL* easy, std::string reason) noexcept {
  try {
    broken_.emplace_back(easy, std::move(reason));
  } catch (...) {
    // No memory even for the note: the transfer meets its deadline instead.
  }
}

// Nothing may unwind through curl's C frames, and returning -1 here would end every transfer of the
// multi handle: a socket the loop cannot watch fails its own transfer, right after curl returns.
int CurlLoop::on_socket(CURL* easy, curl_socket_t socket, int what, void* self_ptr, void*) {
  auto* self = static_cast<CurlLoop*>(self_ptr);
  try {
    Socket& entry = self->socket_entry(socket);
    if (what == CURL_POLL_REMOVE) {
      if (entry.state & kOwned) {
        entry.state |= kParked;
      } else {
        // Not opened through the loop (curl's resolver): its closing would go unnoticed.
        self->unwatch(socket);
      }
      return 0;
    }
    entry.easy = easy;
    const std::uint8_t wanted = ((what & CURL_POLL_IN) ? kIn : 0) | ((what & CURL_POLL_OUT) ? kOut : 0);
    if (auto watched = self->watch(socket, wanted); !watched) self->broken(easy, watched.message());
  } catch (const std::exception& error) {
    self->broken(easy, error.what());
  }
  return 0;
}

curl_socket_t CurlLoop::open_socket(void* self_ptr, curlsocktype, curl_sockaddr* address) {
  auto* self = static_cast<CurlLoop*>(self_ptr);
  // Every socket the program opens is closed on exec, so no launched program inherits one.
  const int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket < 0) return CURL_SOCKET_BAD;
  try {
    self->socket_entry(socket) = Socket{kOwned, nullptr};
  } catch (...) {
    ::close(socket);
    return CURL_SOCKET_BAD;  // this connection fails, and with it only its transfer
  }
  return socket;
}

int CurlLoop::close_socket(void* self_ptr, curl_socket_t socket) {
  auto* self = static_cast<CurlLoop*>(self_ptr);
  // Closing takes it out of the epoll set. A socket the table has no room for was never in it.
  if (static_cast<std::size_t>(socket) < self->sockets_.size()) self->sockets_[socket] = Socket{};
  return ::close(socket);
}

CURLcode CurlLoop::adopt_sockets(CURL* easy) {
  CURLcode code = curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlLoop::open_socket);
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlLoop::close_socket);
  if (code == CURLE_OK) code = curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
  return code;
}

int CurlLoop::on_timer(CURLM*, long timeout_ms, void* self_ptr) {
  auto* self = static_cast<CurlLoop*>(self_ptr);
  if (timeout_ms < 0) {
    self->curl_due_.reset();
  } else {
    self->curl_due_ = Clock::now() + std::chrono::milliseconds(timeout_ms);
  }
  return 0;
}

void CurlLoop::tick_by(Clock::time_point at) {
  if (!tick_due_ || at < *tick_due_) tick_due_ = at;
}

void CurlLoop::stop() {
  stopping_ = true;
  mailbox_->close();
}

int CurlLoop::wait_ms(Clock::time_point now) const {
  std::optional<Clock::time_point> due = curl_due_;
  if (tick_due_ && (!due || *tick_due_ < *due)) due = tick_due_;
  if (!due) return -1;
  if (*due <= now) return 0;
  // Round up, so a wait never ends just before the time it waits for.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
  return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

void CurlLoop::drain_done(const DoneHandler& on_done, const BrokenHandler& on_broken) {
  for (const auto& broken : std::exchange(broken_, {})) contained([&] { on_broken(broken.first, broken.second); });
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE) {
      contained([&, easy = message->easy_handle, result = message->data.result] { on_done(easy, result); });
    }
  }
}

void CurlLoop::run_tasks() {
  for (auto& task : mailbox_->take()) contained(task);
}

void CurlLoop::act(curl_socket_t socket, int action) {
  int running = 0;
  const CURLMcode code = curl_multi_socket_action(multi_, socket, action, &running);
  if (code == CURLM_OK) return;
  if (socket == CURL_SOCKET_TIMEOUT) {
    // curl did not get to set its next timeout: ask again soon rather than never.
    curl_due_ = Clock::now() + std::chrono::milliseconds(100);
    return;
  }
  if (code == CURLM_BAD_SOCKET) {
    // curl has no transfer on it any more; left in the set it would wake the loop for ever.
    unwatch(socket);
    return;
  }
  if (CURL* easy = socket_entry(socket).easy) broken(easy, curl_multi_strerror(code));
}

void CurlLoop::run(const DoneHandler& on_done, const BrokenHandler& on_broken, const TickHandler& on_tick,
                   const FailedHandler& on_failed) {
  constexpr int kMaxEvents = 128;
  epoll_event events[kMaxEvents];
  while (!stopping_) {
    const int count = ::epoll_wait(epoll_fd_, events, kMaxEvents, wait_ms(Clock::now()));
    if (count < 0 && errno != EINTR) {
      const std::string reason = "epoll_wait: " + platform::os_error_text(errno);
      contained([&] { on_failed(reason); });
      return serve_mailbox_only();
    }
    for (int i = 0; i < count; ++i) {
      int fd = events[i].data.fd;
      if (fd == mailbox_->fd()) {
        run_tasks();
        continue;
      }
      Socket& entry = socket_entry(fd);
      if (entry.state & kParked) {
        // An idle pooled connection became readable (the server closed it): curl sees that when it
        // next picks the connection; until then it must not wake the loop again.
        unwatch(fd);
        continue;
      }
      auto flags = events[i].events;
      act(fd, ((flags & EPOLLIN) ? CURL_CSELECT_IN : 0) | ((flags & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                  ((flags & (EPOLLERR | EPOLLHUP)) ? CURL_CSELECT_ERR : 0));
    }
    auto now = Clock::now();
    if (curl_due_ && *curl_due_ <= now) {
      curl_due_.reset();
      act(CURL_SOCKET_TIMEOUT, 0);
    }
    drain_done(on_done, on_broken);
    if (tick_due_ && *tick_due_ <= now) {
      // Should the tick fail, the next one comes soon rather than never.
      tick_due_ = now + std::chrono::milliseconds(100);
      contained([&] { tick_due_ = on_tick(now); });
    }
  }
}

// After the epoll set failed: the tasks still run (a new transfer fails at once) until stop().
void CurlLoop::serve_mailbox_only() {
  while (!stopping_) {
    pollfd mailbox{mailbox_->fd(), POLLIN, 0};
    if (::poll(&mailbox, 1, -1) < 0 && errno != EINTR) {
      report("poll: " + platform::os_error_text(errno));
      return;
    }
    run_tasks();
  }
}

}  // namespace nesk::proxy::forward
