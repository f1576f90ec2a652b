#include "proxy/forward/curl_loop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace nesk::proxy::forward {
namespace {

// curl_global_init must run once before any other curl call; it is never undone.
bool curl_ready() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

constexpr long kMaxIdleConnections = 256;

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

int CurlLoop::on_socket(CURL*, curl_socket_t socket, int what, void* self_ptr, void* socket_data) {
  auto* self = static_cast<CurlLoop*>(self_ptr);
  if (what == CURL_POLL_REMOVE) {
    ::epoll_ctl(self->epoll_fd_, EPOLL_CTL_DEL, socket, nullptr);
    return 0;
  }
  epoll_event event{};
  event.events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
  event.data.fd = socket;
  if (socket_data) {
    ::epoll_ctl(self->epoll_fd_, EPOLL_CTL_MOD, socket, &event);
  } else {
    if (::epoll_ctl(self->epoll_fd_, EPOLL_CTL_ADD, socket, &event) != 0 && errno == EEXIST) {
      ::epoll_ctl(self->epoll_fd_, EPOLL_CTL_MOD, socket, &event);
    }
    curl_multi_assign(self->multi_, socket, self);  // marks the socket as known
  }
  return 0;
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
