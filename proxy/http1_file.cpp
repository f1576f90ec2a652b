// Sending a static file on an HTTP/1.1 connection: straight from the page cache to the socket
// (sendfile), a bounded piece per turn of the loop.
#include "proxy/http1_session.h"

#include <sys/sendfile.h>

#include <boost/asio/post.hpp>

#include <cerrno>

#include "proxy/contained.h"

namespace nesk::proxy {

namespace asio = boost::asio;
using boost::system::error_code;

void Http1Session::send_file() {
  std::size_t this_turn = 0;
  while (file_offset_ < file_->size) {
    if (this_turn >= kSendfileTurn) {
      asio::post(socket_.get_executor(), contained(this, [self = shared_from_this()] {
        if (!self->closed_) self->send_file();
      }));
      return;
    }
    auto offset = static_cast<off_t>(file_offset_);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(file_->size - file_offset_, kSendfileTurn));
    const ssize_t n = ::sendfile(socket_.native_handle(), file_->fd.get(), &offset, want);
    if (n > 0) {
      file_offset_ = static_cast<std::uint64_t>(offset);
      this_turn += static_cast<std::size_t>(n);
      touch();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      writing_ = true;
      socket_.async_wait(boost::asio::ip::tcp::socket::wait_write,
                         contained(this, [self = shared_from_this()](error_code ec) {
                           self->writing_ = false;
                           if (self->closed_) return;
                           if (ec) return self->close();
                           self->send_file();
                         }));
      return;
    }
    // The file shrank or the peer is gone: the answer cannot be completed.
    return close();
  }
  file_.reset();
  response_done();
}

}  // namespace nesk::proxy
