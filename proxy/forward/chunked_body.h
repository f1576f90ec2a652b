#pragma once
// Reads a body sent with chunked transfer coding as it arrives, in pieces of any size: hands on the
// data and drops the framing, chunk extensions and trailer fields.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace nesk::proxy::forward {

class ChunkedBody {
 public:
  // Takes the bytes at the start of `input` that belong to the body, calling `data` with each piece
  // of content found in them. Returns how many bytes it took: fewer than given only once the body
  // has ended (done()) or broken (failed()).
  template <class Data>
  std::size_t feed(std::string_view input, Data&& data) {
    std::size_t at = 0;
    while (at < input.size() && state_ != State::Done && state_ != State::Failed) {
      if (state_ == State::Data) {
        const auto take = static_cast<std::size_t>(
            std::min<std::uint64_t>(remaining_, input.size() - at));
        data(input.substr(at, take));
        at += take;
        remaining_ -= take;
        if (remaining_ == 0) state_ = State::DataEnd;
        continue;
      }
      step(input[at++]);
    }
    return at;
  }

  bool done() const { return state_ == State::Done; }
  bool failed() const { return state_ == State::Failed; }

 private:
  enum class State { Size, Extension, Data, DataEnd, TrailerStart, TrailerLine, Done, Failed };
  void step(char c);

  State state_ = State::Size;
  std::uint64_t remaining_ = 0;
  bool digits_ = false;
  std::size_t line_bytes_ = 0;  // of the size line or the trailer, bounded
};

}  // namespace nesk::proxy::forward
