// The forwarder's reader of upstream answers: heads, interim 1xx answers, Content-Length, chunked
// and until-close bodies, trailer fields, and anything else an upstream server may send. Input:
// one selector byte (which body the reader reads, the size of the pieces the bytes arrive in, and
// how often the page holds a piece back), then the bytes of the connection; a connection that ends
// after them when the selector's top bit is set.
//
// Checked: the reading does not depend on how the bytes are split or held back; every head the
// page would get is a valid one; a complete body has the length its head gave; nothing follows a
// final head but its body.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "proxy/forward/answer_reader.h"
#include "proxy/forward/field_rules.h"
#include "proxy/header_util.h"

namespace {

using nesk::proxy::forward::AnswerBody;
using nesk::proxy::forward::AnswerEvents;
using nesk::proxy::forward::AnswerHead;
using nesk::proxy::forward::AnswerReader;
using nesk::proxy::forward::Take;

bool interim(int status) { return status / 100 == 1; }

struct Reading final : AnswerEvents {
  std::vector<AnswerHead> heads;
  std::string body;
  unsigned hold_every = 0;  // hold each n-th body piece once; 0: never
  unsigned pieces = 0;
  bool held_last = false;

  Take on_answer_head(AnswerHead head) override {
    NESK_FUZZ_CHECK(heads.empty() || interim(heads.back().status));  // nothing after a final head
    NESK_FUZZ_CHECK(body.empty());
    heads.push_back(std::move(head));
    return Take::taken;
  }
  Take on_answer_body(std::string_view piece) override {
    NESK_FUZZ_CHECK(!heads.empty() && !interim(heads.back().status));
    if (hold_every != 0 && !held_last && ++pieces % hold_every == 0) {
      held_last = true;
      return Take::held;
    }
    held_last = false;
    body.append(piece);
    return Take::taken;
  }
};

struct Result {
  Reading reading;
  AnswerReader::State state = AnswerReader::State::reading;
  bool reusable = false;
  std::string error;
  std::string left;
};

Result read(std::string_view bytes, AnswerBody body, std::size_t piece, unsigned hold_every, bool closed) {
  Result out;
  out.reading.hold_every = hold_every;
  AnswerReader reader(out.reading, body);
  std::string buffer;
  std::size_t at = 0;
  for (;;) {
    const std::size_t take = std::min(piece, bytes.size() - at);
    buffer.append(bytes.substr(at, take));
    at += take;
    std::string_view input = buffer;
    out.state = reader.read(input);
    // A held piece is given again, as the page takes what it held.
    while (out.state == AnswerReader::State::held) out.state = reader.read(input);
    buffer.erase(0, buffer.size() - input.size());
    if (out.state != AnswerReader::State::reading || at == bytes.size()) break;
  }
  if (out.state == AnswerReader::State::complete) buffer.append(bytes.substr(at));
  if (closed && out.state == AnswerReader::State::reading) out.state = reader.end_of_input();
  out.reusable = reader.reusable();
  out.error = reader.error();
  out.left = buffer;
  return out;
}

bool same(const AnswerHead& a, const AnswerHead& b) {
  return a.status == b.status && a.fields == b.fields && a.length == b.length && a.until_close == b.until_close;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr AnswerBody kBodies[] = {AnswerBody::read, AnswerBody::read, AnswerBody::none, AnswerBody::elsewhere};
  const AnswerBody body = kBodies[selector & 3];
  const std::size_t piece = 1 + ((selector >> 2) & 7) * 3;
  const unsigned hold_every = (selector >> 5) & 3;
  const bool closed = (selector & 0x80) != 0;

  const Result whole = read(bytes, body, bytes.size() + 1, 0, closed);
  const Result split = read(bytes, body, piece, hold_every, closed);

  // However the bytes arrive, and however the page holds them back, the reading is the same.
  NESK_FUZZ_CHECK(split.state == whole.state);
  NESK_FUZZ_CHECK(split.reading.body == whole.reading.body);
  NESK_FUZZ_CHECK(split.reusable == whole.reusable);
  if (whole.state != AnswerReader::State::broken) {
    NESK_FUZZ_CHECK(split.reading.heads.size() == whole.reading.heads.size());
    for (std::size_t i = 0; i < whole.reading.heads.size(); ++i) {
      NESK_FUZZ_CHECK(same(split.reading.heads[i], whole.reading.heads[i]));
    }
  }
  if (whole.state == AnswerReader::State::complete) NESK_FUZZ_CHECK(split.left == whole.left);
  NESK_FUZZ_CHECK((whole.state == AnswerReader::State::broken) == !whole.error.empty());

  for (const auto& head : whole.reading.heads) {
    // Three digits, which the page gets when they lie in 100..999 (a 200 otherwise).
    NESK_FUZZ_CHECK(head.status >= 0 && head.status <= 999);
    const int page_status = nesk::proxy::forward::page_status(head.status);
    NESK_FUZZ_CHECK(page_status == (head.status >= 100 ? head.status : 200));
    for (const auto& [name, value] : nesk::proxy::forward::page_answer_fields(head.fields)) {
      NESK_FUZZ_CHECK(nesk::proxy::valid_field_name(name) && nesk::proxy::valid_field_value(value));
      NESK_FUZZ_CHECK(!nesk::proxy::forward::is_hop_by_hop(name));
    }
    NESK_FUZZ_CHECK(!(head.length && head.until_close));
  }
  if (body != AnswerBody::read) NESK_FUZZ_CHECK(whole.reading.body.empty());
  if (whole.state == AnswerReader::State::complete) {
    NESK_FUZZ_CHECK(!whole.reading.heads.empty() && !interim(whole.reading.heads.back().status));
    const AnswerHead& final_head = whole.reading.heads.back();
    if (body == AnswerBody::read && final_head.length) NESK_FUZZ_CHECK(whole.reading.body.size() == *final_head.length);
    if (final_head.until_close && body == AnswerBody::read) NESK_FUZZ_CHECK(closed && !whole.reusable);
  }
  return 0;
}
