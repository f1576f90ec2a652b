#include "proxy/forward/curl_loop.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nesk::proxy::forward {
namespace {

// curl_global_init must run once before any other curl call; it is never undone.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

constexpr long kMaxIdleConnections = 256;

// Bits of a socket's entry in CurlLoop::sockets_.
constexpr std::uint8_t kIn = 1;
constexpr std::uint8_t kOut = 2;
constexpr std::uint8_t kRegistered = 4;
constexpr std::uint8_t kParked = 8;  // curl does not wait on it now
constexpr std::uint8_t kOwned = 16;  // opened through the loop

}  // namespace

Result<std::unique_ptr<CurlLoop>> CurlLoop::create() {
  if (!curl_ready()) return make_error("curl_global_init failed");
  auto mailbox = Mailbox::create();
  if (!mailbox) return mailbox.error();
  int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0) return make_error(std::string("epoll_create1: ") + std::strerror(errno));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = (*mailbox)->fd();
  if (::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, (*mailbox)->fd(), &event) != 0) {
    auto message = std::string("epoll_ctl: ") + std::strerror(errno);
    ::close(epoll_fd);
    return make_error(std::move(message));
  }
  CURLM* multi = curl_multi_init();
  if (!multi) {
    ::close(epoll_fd);
    return make_error("curl_multi_init failed");
  }
  return std::unique_ptr<CurlLoop>(new CurlLoop(epoll_fd, multi, std::move(*mailbox)));
}

CurlLoop::CurlLoop(int epoll_fd, CURLM* multi, std::shared_ptr<Mailbox> mailbox)
    : epoll_fd_(epoll_fd), multi_(multi), mailbox_(std::move(mailbox)) {
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlLoop::on_socket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlLoop::on_timer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  // Without a fixed size the pool of idle connections shrinks with the number of running transfers.
  curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kMaxIdleConnections);
}

CurlLoop::~CurlLoop() {
  mailbox_->close();
  curl_multi_cleanup(multi_);
  ::close(epoll_fd_);
}

std::uint8_t& CurlLoop::state_of(curl_socket_t socket) {
  auto index = static_cast<std::size_t>(socket);
  if (index >= sockets_.size()) sockets_.resize(index + 64, 0);
  return sockets_[index];
}

int CurlLoop::on_socket(CURL*, curl_socket_t socket, int what, void* self_ptr, void*) {
  auto* self = static_cast<CurlLoop*>(self_ptr);
  std::uint8_t& state = self->state_of(socket);
  if (what == CURL_POLL_REMOVE) {
    if (state & kOwned) {
      state |= kParked;
    } else if (state & kRegistered) {
      // Not opened through the loop (curl's resolver): its closing would go unnoticed.
      ::epoll_ctl(self->epoll_fd_, EPOLL_CTL_DEL, socket, nullptr);
      state = 0;
    }
    return 0;
  }
  const std::uint8_t wanted = ((what & CURL_POLL_IN) ? kIn : 0) | ((what & CURL_POLL_OUT) ? kOut : 0);
  epoll_event event{};
  event.events = ((wanted & kIn) ? EPOLLIN : 0u) | ((wanted & kOut) ? EPOLLOUT : 0u);
  event.data.fd = socket;
  if (!(state & kRegistered)) {
    ::epoll_ctl(self->epoll_fd_, EPOLL_CTL_ADD, socket, &event);
  } else if ((state & (kIn | kOut)) != wanted) {
    ::epoll_ctl(self->epoll_fd_, EPOLL_CTL_MOD, socket, &event);
  }
  state = static_cast<std::uint8_t>((state & kOwned) | kRegistered | wanted);
  return 0;
}

curl_socket_t CurlLoop::open_socket(void* self_ptr, curlsocktype, curl_sockaddr* address) {
  auto* self = static_cast<CurlLoop*>(self_ptr);
  // Every socket the program opens is closed on exec, so no launched program inherits one.
  int socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (socket >= 0) self->state_of(socket) = kOwned;
  return socket >= 0 ? socket : CURL_SOCKET_BAD;
}

int CurlLoop::close_socket(void* self_ptr, curl_socket_t socket) {
  auto* self = static_cast<CurlLoop*>(self_ptr);
  self->state_of(socket) = 0;  // closing takes it out of the epoll set
  return ::close(socket);
}

void CurlLoop::adopt_sockets(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlLoop::open_socket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlLoop::close_socket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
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

void CurlLoop::drain_done(const DoneHandler& on_done) {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE) on_done(message->easy_handle, message->data.result);
  }
}

void CurlLoop::run(const DoneHandler& on_done, const TickHandler& on_tick) {
  constexpr int kMaxEvents = 128;
  epoll_event events[kMaxEvents];
  int running = 0;
  while (!stopping_) {
    int count = ::epoll_wait(epoll_fd_, events, kMaxEvents, wait_ms(Clock::now()));
    if (count < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      int fd = events[i].data.fd;
      if (fd == mailbox_->fd()) {
        for (auto& task : mailbox_->take()) task();
        continue;
      }
      std::uint8_t& state = state_of(fd);
      if (state & kParked) {
        // An idle pooled connection became readable (the server closed it): curl sees that when it
        // next picks the connection; until then it must not wake the loop again.
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
        state = kOwned;
        continue;
      }
      auto flags = events[i].events;
      int action = ((flags & EPOLLIN) ? CURL_CSELECT_IN : 0) |
                   ((flags & EPOLLOUT) ? CURL_CSELECT_OUT : 0) |
                   ((flags & (EPOLLERR | EPOLLHUP)) ? CURL_CSELECT_ERR : 0);
      curl_multi_socket_action(multi_, fd, action, &running);
    }
    auto now = Clock::now();
    if (curl_due_ && *curl_due_ <= now) {
      curl_due_.reset();
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    drain_done(on_done);
    if (tick_due_ && *tick_due_ <= now) tick_due_ = on_tick(now);
  }
}

}  // namespace nesk::proxy::forward
