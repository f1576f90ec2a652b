#include "proxy/forward/answer_reader.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <utility>

namespace nesk::proxy::forward {
namespace {

namespace http = boost::beast::http;
using error_code = boost::system::error_code;

// An answer's head, interim answers included, stays below this.
constexpr std::size_t kHeadLimit = 100 * 1024;

// What the events' `stop` looks like inside the parser: an error of our own that ends its reading.
const error_code kStopped = boost::asio::error::operation_aborted;

bool body_less_status(int status) { return status / 100 == 1 || status == 204 || status == 304; }

}  // namespace

class AnswerReader::Parser final : public http::basic_parser<false> {
 public:
  Parser(AnswerEvents& events, AnswerBody body) : events_(events), body_(body) {
    header_limit(static_cast<std::uint32_t>(kHeadLimit));
    // A body streams for as long as its data keeps coming; the transfer's deadlines bound it.
    body_limit(boost::none);
    // Stops after the head, so the reader can count the head's bytes; the body is read eagerly.
    eager(false);
    if (body != AnswerBody::read) skip(true);
  }

  int status() const { return status_; }

 private:
  void on_request_impl(http::verb, boost::beast::string_view, boost::beast::string_view, int,
                       error_code&) override {}
  void on_response_impl(int status, boost::beast::string_view, int, error_code&) override {
    status_ = status;
    // Room for the fields of a usual answer at once, rather than grown one doubling at a time.
    fields_.reserve(16);
  }
  void on_field_impl(http::field, boost::beast::string_view name, boost::beast::string_view value,
                     error_code&) override {
    if (is_header_done()) return;  // a trailer field
    fields_.emplace_back(std::string(name), std::string(value));
  }
  void on_header_impl(error_code& ec) override {
    AnswerHead head{status_, std::move(fields_), std::nullopt, false};
    if (body_ != AnswerBody::none && !body_less_status(status_)) {
      if (const auto length = content_length()) {
        head.length = *length;
      } else {
        head.until_close = !chunked();
      }
    }
    if (events_.on_answer_head(std::move(head)) != Take::taken) ec = kStopped;
  }
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(boost::beast::string_view body, error_code& ec) override {
    switch (events_.on_answer_body(std::string_view(body.data(), body.size()))) {
      case Take::taken:
        return body.size();
      case Take::held:
        // Beast's way of saying "call again with the same bytes once there is room".
        ec = http::error::need_buffer;
        return 0;
      case Take::stop:
        break;
    }
    ec = kStopped;
    return 0;
  }
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, error_code& ec) override {
    return on_body_impl(body, ec);
  }
  void on_finish_impl(error_code&) override {}

  AnswerEvents& events_;
  const AnswerBody body_;
  int status_ = 0;
  HeaderList fields_;
};

AnswerReader::AnswerReader(AnswerEvents& events, AnswerBody body) : events_(events), body_(body) {}

AnswerReader::~AnswerReader() = default;

AnswerReader::State AnswerReader::broken(std::string message) {
  error_ = std::move(message);
  return state_ = State::broken;
}

// Beast is given a head only once it is whole: given part of one, it reads a line that ends with a
// bare line feed one way or another depending on where the part ends. A head is whole at its first
// blank line; one with a line that does not end with CR LF is no answer.
bool AnswerReader::head_whole(std::string_view input) {
  for (std::size_t at; (at = input.find('\n', head_checked_)) != std::string_view::npos; head_checked_ = at + 1) {
    if (at == 0 || input[at - 1] != '\r') {
      broken("invalid answer: a line of its head does not end with CR LF");
      return false;
    }
    if (at >= 3 && input.substr(at - 3, 2) == "\r\n") {
      head_checked_ = 0;
      return true;
    }
  }
  head_checked_ = input.size();
  if (input.size() > kHeadLimit) broken("the answer's head is too large");
  return false;
}

AnswerReader::State AnswerReader::read(std::string_view& input) {
  if (state_ == State::held) state_ = State::reading;
  while (state_ == State::reading && !input.empty()) {
    if (!parser_) parser_ = std::make_unique<Parser>(events_, body_);
    const bool in_head = !parser_->is_header_done();
    if (in_head && !head_whole(input)) break;
    error_code ec;
    const std::size_t used = parser_->put(boost::asio::buffer(input.data(), input.size()), ec);
    input.remove_prefix(used);
    started_ = started_ || used > 0;
    if (in_head && (head_bytes_ += used) > kHeadLimit) return broken("the answer's head is too large");
    if (ec == http::error::need_more) {
      // A whole head that Beast still finds short (a status line shorter than its version) never reads.
      if (in_head) return broken("invalid answer: a head too short to read");
      break;
    }
    if (ec == http::error::need_buffer) return state_ = State::held;
    if (ec == kStopped) return state_ = State::stopped;
    if (ec == http::error::header_limit) return broken("the answer's head is too large");
    if (ec) return broken("invalid answer: " + ec.message());
    if (in_head && parser_->is_header_done()) parser_->eager(true);
    if (!parser_->is_done()) continue;
    if (parser_->status() / 100 == 1) {
      parser_.reset();  // an interim answer: the final one follows
      continue;
    }
    reusable_ = parser_->keep_alive() && !parser_->need_eof();
    return state_ = State::complete;
  }
  return state_;
}

AnswerReader::State AnswerReader::end_of_input() {
  if (state_ != State::reading && state_ != State::held) return state_;
  if (!started_) return broken("Empty reply from server");
  if (!parser_ || !parser_->is_header_done()) return broken("the connection closed before the answer's head ended");
  error_code ec;
  parser_->put_eof(ec);
  if (!ec) {
    reusable_ = false;
    return state_ = State::complete;
  }
  if (const auto left = parser_->content_length_remaining()) {
    return broken("transfer closed with " + std::to_string(*left) + " bytes remaining to read");
  }
  return broken("transfer closed with outstanding read data remaining");
}

}  // namespace nesk::proxy::forward
