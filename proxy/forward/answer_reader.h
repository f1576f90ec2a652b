#pragma once
// Reads an upstream server's answer with Beast's HTTP/1 parser, which checks every line of the
// head, frames the body (Content-Length, chunked coding, a body that ends with the connection, none
// after HEAD or with 1xx, 204 and 304) and decodes chunked bodies. Interim 1xx answers are read
// like any head and the final one follows. The body is handed on piece by piece as it is read,
// straight from the bytes given; trailer fields are dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "proxy/exchange.h"

namespace nesk::proxy::forward {

// An answer's head, and what it says of the body that follows.
struct AnswerHead {
  int status = 0;
  HeaderList fields;
  std::optional<std::uint64_t> length;  // the body's length, when the head gives it
  bool until_close = false;             // the body ends only when the connection does
};

// How a piece of an answer was taken.
enum class Take {
  taken,  // read on
  held,   // not now: the same bytes are given again later
  stop,   // read no further
};

// Where the reader's findings go, one after another.
class AnswerEvents {
 public:
  // Every head, interim ones included; `held` counts as `stop`.
  virtual Take on_answer_head(AnswerHead head) = 0;
  virtual Take on_answer_body(std::string_view piece) = 0;

 protected:
  ~AnswerEvents() = default;
};

// Which body the reader reads after a final head.
enum class AnswerBody {
  read,       // the one the head frames
  none,       // none: the answer to a HEAD request
  elsewhere,  // none here: the bytes given are heads only (libcurl reads the body)
};

class AnswerReader {
 public:
  enum class State {
    reading,   // the answer goes on; bytes left in the input are to be given again with more
    held,      // a piece of the body was held: the rest is to be given again later
    complete,  // the answer has ended; what follows it was not read
    stopped,   // the events asked to read no further
    broken,    // not an HTTP answer, or cut short: error() says why
  };

  AnswerReader(AnswerEvents& events, AnswerBody body);
  ~AnswerReader();
  AnswerReader(const AnswerReader&) = delete;
  AnswerReader& operator=(const AnswerReader&) = delete;

  // Reads from the front of `input` and takes off what it read.
  State read(std::string_view& input);
  // The connection has ended: an answer that ends with it is complete, any other is cut short.
  State end_of_input();

  State state() const { return state_; }
  // Whether any byte of an answer was read.
  bool started() const { return started_; }
  // Whether the connection may carry another request after this complete answer.
  bool reusable() const { return state_ == State::complete && reusable_; }
  const std::string& error() const { return error_; }

 private:
  class Parser;
  State broken(std::string message);
  bool head_whole(std::string_view input);

  AnswerEvents& events_;
  const AnswerBody body_;
  std::unique_ptr<Parser> parser_;
  State state_ = State::reading;
  bool started_ = false;
  bool reusable_ = false;
  std::size_t head_bytes_ = 0;    // of the heads read so far, interim ones included
  std::size_t head_checked_ = 0;  // bytes of the head being read that were looked at for its end
  std::string error_;
};

}  // namespace nesk::proxy::forward
