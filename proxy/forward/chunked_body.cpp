/*
 * Advances the chunked-body state machine by one framing byte: size digits, the rest of the size
 * line, the line end after chunk data, and trailer lines, while feed() hands data bytes on itself.
 * A size line, or all trailer lines together, running past the limit fails the body.
 */
#include "proxy/forward/chunked_body.h"

namespace nesk::proxy::forward {
namespace {

// Size lines with their extensions, and all trailer fields together, stay below this.
constexpr std::size_t kLineLimit = 64 * 1024;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void ChunkedBody::step(char c) {
  if (++line_bytes_ > kLineLimit) {
    state_ = State::Failed;
    return;
  }
  switch (state_) {
    case State::Size: {
      const int digit = hex_value(c);
      if (digit >= 0) {
        // Guards the multiply: below 2^60, times 16 plus 15 still fits in 64 bits. For example,
        // "ff" gives 15, then 255.
        if (remaining_ >> 60) {
          state_ = State::Failed;  // no body is that large
          return;
        }
        remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(digit);
        digits_ = true;
        return;
      }
      if (!digits_) {
        state_ = State::Failed;
        return;
      }
      state_ = State::Extension;
      [[fallthrough]];
    }
    case State::Extension:
      if (c != '\n') return;  // extensions and the CR before the line end are skipped
      digits_ = false;
      line_bytes_ = 0;
      // A size of zero starts the trailer; a blank line there ends the body.
      state_ = remaining_ == 0 ? State::TrailerStart : State::Data;
      return;
    case State::DataEnd:
      if (c == '\r') return;
      if (c != '\n') {
        state_ = State::Failed;
        return;
      }
      line_bytes_ = 0;
      state_ = State::Size;
      return;
    case State::TrailerStart:
      if (c == '\r') return;
      state_ = c == '\n' ? State::Done : State::TrailerLine;
      return;
    case State::TrailerLine:
      if (c == '\n') state_ = State::TrailerStart;
      return;
    case State::Data:
    // feed() takes Data bytes itself and stops at Done and Failed, so these cases never act here.
    case State::Done:
    case State::Failed:
      return;
  }
}

}  // namespace nesk::proxy::forward
