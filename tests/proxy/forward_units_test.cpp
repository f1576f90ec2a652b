// The forwarder's pure rules: URL parsing and target building, header fields in both directions,
// the status rule, and the reading of upstream answers.

#include <gtest/gtest.h>

#include "proxy/forward/field_rules.h"
#include "proxy/forward/proxy_request.h"
#include "proxy/forward/redirect.h"
#include "proxy/forward/answer_reader.h"
#include "proxy/forward/upstream_base.h"
#include "platform/core/percent_decode.h"
#include "proxy/forward/url.h"

namespace nesk::proxy::forward {
namespace {

struct UrlCase {
  std::string input;
  // Holding both outcomes as text lets one table compare successes and failures alike.
  std::string expected;  // the request URL, or "error: <message>"
};

// Without a base, only absolute URLs parse; a failure becomes "error: " plus the parser's message,
// so it can be compared against the table's expected texts.
std::string parsed(const std::string& input, const Url* base = nullptr) {
  auto url = parse_url(input, base);
  return url ? url->request_url() : "error: " + url.message();
}

// Default ports are dropped, scheme and host are lowercased, tabs and newlines inside are removed,
// backslashes act as slashes, and the fragment never reaches the request URL.
TEST(ForwardUrl, ParsesLikeABrowser) {
  const UrlCase cases[] = {
      {"http://h:4317/api/assets?page=2", "http://h:4317/api/assets?page=2"},
      {"HTTP://H.Example:80/x", "http://h.example/x"},
      {"https://h:443/x", "https://h/x"},
      {"http://h:8080", "http://h:8080/"},
      {"  http://h/x \n", "http://h/x"},
      {"http://h/a\tb\nc", "http://h/abc"},
      {"http://h\\api\\x", "http://h/api/x"},
      {"http:h/x", "http://h/x"},
      {"http://[::1]:4317/x", "http://[::1]:4317/x"},
      // Dot segments resolve, also percent-encoded ones; empty segments stay.
      {"http://h/api/../healthz", "http://h/healthz"},
      {"http://h/api/%2e%2E/healthz", "http://h/healthz"},
      {"http://h/api/./x/.", "http://h/api/x/"},
      {"http://h/../../x", "http://h/x"},
      {"http://h/api//x", "http://h/api//x"},
      // Encoded bytes are kept as they are; bytes that may not stand in a URL are encoded.
      {"http://h/api/a%2Fb%20c?q=%C3%A9&x=%zz", "http://h/api/a%2Fb%20c?q=%C3%A9&x=%zz"},
      {"http://h/api/a b{}?q=a b'c{}", "http://h/api/a%20b%7B%7D?q=a%20b%27c{}"},
      {"http://h/\xE2\x82\xAC", "http://h/%E2%82%AC"},
      {"http://h/x#frag", "http://h/x"},
      // A percent-encoded host is decoded and then read as the address it names, as it is reached.
      {"http://h%2Eexample/x", "http://h.example/x"},
      {"http://100.27%2e4318/x", "http://100.27.16.222/x"},
      {"http://u%40v:p@127.0%2e1/x", "http://127.0.0.1/x"},
      // What is not an http(s) URL with a host fails.
      {"", "error: relative URL without a base"},
      {"/api/x", "error: relative URL without a base"},
      {"file:///etc/passwd/api/x", "error: URL scheme is not allowed: file"},
      {"ftp://h/x", "error: URL scheme is not allowed: ftp"},
      {"h:4317/api/x", "error: URL scheme is not allowed: h"},
      {"http:///x", "http://x/"},
      {"http://:80/x", "error: empty host"},
      {"http://", "error: empty host"},
      {"http://h:99999/", "error: invalid port number"},
      {"http://h:12a/", "error: invalid port number"},
      {"http://h /api/x", "error: invalid host"},
      {"http://h%00/x", "error: invalid host"},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// Credentials stay percent-encoded, with the space encoded as %20, and are left out of the request
// URL; decoding the password gives back the text that was typed.
TEST(ForwardUrl, KeepsCredentialsApartFromTheRequestUrl) {
  auto url = parse_url("http://us%40er:pa ss@h:1/x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->request_url(), "http://h:1/x");
  EXPECT_EQ(url->username, "us%40er");
  EXPECT_EQ(url->password, "pa%20ss");
  EXPECT_EQ(platform::percent_decode(url->password), "pa ss");
  EXPECT_TRUE(url->has_credentials());
}

// Against base /a/b?x, "c" replaces the last segment to give /a/c, "?y" keeps the path and
// replaces the query, and an empty or fragment-only reference keeps path and query, with the
// fragment dropped.
TEST(ForwardUrl, ResolvesReferencesAgainstABase) {
  auto base = parse_url("http://h:1/a/b?x");
  ASSERT_TRUE(base);
  const UrlCase cases[] = {
      {"/c", "http://h:1/c"},
      {"c", "http://h:1/a/c"},
      {"../c", "http://h:1/c"},
      {"./", "http://h:1/a/"},
      {"?y", "http://h:1/a/b?y"},
      {"", "http://h:1/a/b?x"},
      {"#f", "http://h:1/a/b?x"},
      {"//o:2/p", "http://o:2/p"},
      {"\\\\o\\p", "http://o/p"},
      {"https://o/p", "https://o/p"},
      {"http:c", "http://h:1/a/c"},
      {"http:https:/o/p", "http://h:1/a/https:/o/p"},
      {"x:y/z", "error: URL scheme is not allowed: x"},
      {"./x:y", "http://h:1/a/x:y"},
      {"ftp://o/", "error: URL scheme is not allowed: ftp"},
      {"file:///etc/passwd", "error: URL scheme is not allowed: file"},
  };
  // The pointer to the parsed base switches parse_url from absolute-only to reference resolution.
  for (const auto& c : cases) EXPECT_EQ(parsed(c.input, &*base), c.expected) << c.input;
}

// The host compares without regard to case ("H" matches "h"), while the path and query play no
// part; a different scheme, port or host fails.
TEST(ForwardUrl, SameOriginComparesSchemeHostAndPort) {
  auto a = *parse_url("http://h:1/a");
  EXPECT_TRUE(a.same_origin(*parse_url("http://H:1/b?q")));
  EXPECT_FALSE(a.same_origin(*parse_url("https://h:1/a")));
  EXPECT_FALSE(a.same_origin(*parse_url("http://h:2/a")));
  EXPECT_FALSE(a.same_origin(*parse_url("http://g:1/a")));
}

// Only locations on the upstream's origin whose path is the upstream path or lies below it at a
// segment boundary become page-local; "/basement" stays as it is.
TEST(ForwardLocation, OnlyTheUpstreamsOwnLocationsUnderItsPathBecomeLocal) {
  const auto upstream = *parse_url("http://studio:4317/base");
  const std::pair<std::string, std::string> cases[] = {
      {"http://studio:4317/base/?q=forest", "/?q=forest"},
      {"http://studio:4317/base", "/"},
      {"HTTP://Studio:4317/base/a/../x?y=1#top", "/x?y=1#top"},
      {"//studio:4317/base/x", "/x"},
      {"http://studio:4317/base//evil.example/x", "/.//evil.example/x"},
      {"http://studio:4317/basement", "kept"},
      {"http://studio:4317/", "kept"},
      {"https://studio:4317/base/x", "kept"},
      {"http://studio:4318/base/x", "kept"},
      {"http://evil.example/base/x", "kept"},
      {"/base/x", "kept"},
      {"x", "kept"},
      {"javascript:alert(1)", "kept"},
      {"", "kept"},
  };
  // A nullopt result means the location is kept unchanged, shown as "kept".
  for (const auto& [location, expected] : cases) {
    EXPECT_EQ(local_location(location, upstream).value_or("kept"), expected) << location;
  }
  // An upstream with no path turns every same-origin location into a local one.
  EXPECT_EQ(local_location("http://studio:4317/?q=1", *parse_url("http://studio:4317")), "/?q=1");
}

// All trailing slashes of the upstream go before the page target is appended; an empty target
// gives "/", and an empty upstream leaves the target alone.
TEST(ForwardTarget, JoinsUpstreamWithoutItsTrailingSlashesAndThePageTarget) {
  struct Case {
    std::string upstream, target, expected;
  } cases[] = {
      {"http://h:4317///", "/api/assets?page=2", "http://h:4317/api/assets?page=2"},
      {"http://h:4317/base/", "/api/assets?page=2", "http://h:4317/base/api/assets?page=2"},
      {"http://h:4317", "/healthz?probe=1", "http://h:4317/healthz?probe=1"},
      {"http://h", "", "http://h/"},
      {"http://h", "//evil.example/x", "http://h//evil.example/x"},
      {"", "/api/x", "/api/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_target(c.upstream, c.target), c.expected);
  // Joined as texts first: the page's "//" never names another host.
  EXPECT_EQ(parsed(join_target("http://h", "//evil.example/x")), "http://h//evil.example/x");
}

// Every URL the read-once upstream joins must be the one the full reading of the joined text gives.
TEST(ForwardTarget, JoinsToTheParsedUpstreamOnlyWhereTheFullReadingAgrees) {
  // The list mixes ordinary upstreams with ones the quick join should decline, such as
  // credentials, encoded hosts, dot segments, queries, fragments, blanks, a wrong scheme and a bad
  // port.
  const std::string upstreams[] = {
      "http://127.0.0.1:4317", "http://h:4317/", "http://h:4317///", "http://h/base/", "https://h.example:443/a/b",
      "http://h:80", "http://100.27.4318", "HTTP://H:1", "http://H:1", "http://u:p@h:1", "http://h%2e:1",
      "http://[::1]:1", "http://h:1/a/../b", "http://h:1/a b", "http://h:1/a%2e", "http://h:1?x=1", "http://h:1#f",
      " http://h:1", "http://h:1	", "http://h:1/a//b", "ftp://h:1", "", "http://:1", "http://h:99999"};
  const std::string targets[] = {
      "/api/assets?page=2", "/api/1k.json", "/", "/healthz?probe=1", "/api/a,b;c=d@e:f~g!$&()*+",
      "/api/x?q=%C3%A9&x=%zz&y=/?z", "/api/x?", "/api/x?a b", "/api/x?q='", "/api/x?q={}", "/api/../healthz",
      "/api/./x", "/api/%2e%2e/x", "/api/a%2Fb", "/api//x", "/api/x/", "//evil.example/x", "", "api/x",
      "/api/a b", "/api/\\x", "/api/x#frag", "/api/\xE2\x82\xAC", "/api/x?q=a\\b", "/api/...", "/api/x.."};
  // Counts the pairs the quick join accepted, so the test also shows that the quick road is
  // actually taken.
  std::size_t joined = 0;
  for (const auto& upstream : upstreams) {
    // Parses the upstream once; join then combines it with each target, or declines by returning
    // an empty result.
    const UpstreamBase base(upstream);
    for (const auto& target : targets) {
      const auto quick = base.join(target);
      // A declined join is allowed; only joins that produce a URL must agree.
      if (!quick) continue;
      ++joined;
      // The reference result comes from parsing the joined text as a whole, and it must succeed
      // wherever the quick join succeeded.
      const auto full = parse_url(join_target(upstream, target));
      ASSERT_TRUE(full) << upstream << " + " << target;
      EXPECT_EQ(quick->request_url(), full->request_url()) << upstream << " + " << target;
      EXPECT_EQ(quick->path, full->path) << upstream << " + " << target;
      EXPECT_EQ(quick->query, full->query) << upstream << " + " << target;
      // The credentials must match too, so the quick join never drops or invents any.
      EXPECT_EQ(quick->username + ":" + quick->password, full->username + ":" + full->password);
    }
  }
  // The usual requests take the quick road.
  EXPECT_GT(joined, 30u);
  // These targets stand for the common page requests; each of them must take the quick road for
  // both a bare upstream and one with a path.
  for (const char* target : {"/api/assets?page=2", "/api/1k.json", "/healthz?probe=1", "/"}) {
    EXPECT_TRUE(UpstreamBase("http://127.0.0.1:4317").join(target)) << target;
    EXPECT_TRUE(UpstreamBase("https://h.example/base/").join(target)) << target;
  }
}

// The output keeps the order and the repeats; it drops hop-by-hop, proxy and Host fields, names
// with blanks or a leading colon, empty names, and values with CR, LF or NUL. Fields named in
// Connection stay, and values are trimmed, so a value of only blanks becomes empty.
TEST(ForwardFields, RequestFieldsLoseHopByHopHostAndInvalidFields) {
  const HeaderList page = {
      {"Host", "127.0.0.1:1420"},     {"Connection", "keep-alive, X-Custom"},
      {"Keep-Alive", "timeout=5"},    {"TE", "trailers"},
      {"Trailer", "X"},               {"Transfer-Encoding", "chunked"},
      {"Upgrade", "h2c"},             {"Proxy-Authorization", "Basic eA=="},
      {"Proxy-Connection", "close"},  {"Proxy-Authenticate", "Basic"},
      {"Cookie", "a=1"},              {"X-Custom", "kept, because listed fields stay"},
      {"Cookie", "b=2"},              {"Accept-Encoding", "gzip"},
      {"X-Blank", "  "},              {"X-Trimmed", " \tv\t "},
      {"X-Injected", "a\r\nEvil: 1"}, {"X-Nul", std::string("a\0b", 3)},
      {"Bad Name", "v"},              {":authority", "h"},
      {"", "v"},                      {"X-Obs", "caf\xC3\xA9"},
  };
  const HeaderList expected = {
      {"Cookie", "a=1"},  {"X-Custom", "kept, because listed fields stay"},
      {"Cookie", "b=2"},  {"Accept-Encoding", "gzip"},
      {"X-Blank", ""},    {"X-Trimmed", "v"},
      {"X-Obs", "caf\xC3\xA9"},
  };
  EXPECT_EQ(upstream_request_fields(page), expected);
}

// Host stays here, names match regardless of case (PROXY-AUTHENTICATE goes), and repeated
// Set-Cookie fields keep their order between the dropped ones.
TEST(ForwardFields, AnswerFieldsLoseHopByHopOnlyAndKeepRepeats) {
  const HeaderList upstream = {
      {"Set-Cookie", "a=1"},         {"Connection", "close"},
      {"Transfer-Encoding", "chunked"}, {"Set-Cookie", "b=2"},
      {"Host", "upstream"},          {"Keep-Alive", "timeout=5"},
      {"Set-Cookie", "c=3"},         {"Content-Encoding", "gzip"},
      {"Bad Name", "x"},             {"X-Bad", "a\nb"},
      {"PROXY-AUTHENTICATE", "x"},   {"Upgrade", "x"},
  };
  const HeaderList expected = {
      {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Host", "upstream"},
      {"Set-Cookie", "c=3"}, {"Content-Encoding", "gzip"},
  };
  EXPECT_EQ(page_answer_fields(upstream), expected);
}

// Codes from 100 to 999 pass through unchanged; anything else, such as 99, 1000, 0 or -1, becomes
// 200.
TEST(ForwardFields, StatusOutsideTheHttpRangeBecomes200) {
  const std::pair<int, int> cases[] = {{0, 200},   {99, 200},  {100, 100}, {204, 204},
                                       {599, 599}, {999, 999}, {1000, 200}, {-1, 200}};
  for (auto [in, out] : cases) EXPECT_EQ(page_status(in), out) << in;
}

// Records what the answer reader finds; can hold body pieces as a slow page would.
struct RecordedAnswer final : AnswerEvents {
  // One entry per head in arrival order, interim heads included.
  std::vector<AnswerHead> heads;
  std::string body;
  int hold = 0;  // body pieces to hold before taking any

  // Every head is accepted at once; only body pieces can be held.
  Take on_answer_head(AnswerHead head) override {
    heads.push_back(std::move(head));
    return Take::taken;
  }
  // A held piece is not appended; the reader keeps it in its input and offers it again on the next
  // read.
  Take on_answer_body(std::string_view piece) override {
    if (hold > 0) {
      --hold;
      return Take::held;
    }
    body += piece;
    return Take::taken;
  }
};

struct ReadAnswer {
  RecordedAnswer answer;
  // Stays reading if the input ran out before the answer ended and the end of input was not
  // signalled.
  AnswerReader::State state = AnswerReader::State::reading;
  bool reusable = false;
  std::string error;
  std::string after;  // what followed the answer
};

// Reads `bytes` in pieces of `piece` bytes (everything at once for 0), keeping what the reader
// leaves for the next read as a connection's buffer would, then the end of input if `closed`.
ReadAnswer read_answer(std::string_view bytes, std::size_t piece, bool closed = false,
                       AnswerBody body = AnswerBody::read) {
  ReadAnswer out;
  AnswerReader reader(out.answer, body);
  std::string buffer;
  std::size_t at = 0;
  while (true) {
    // With piece 7 and 10 bytes this feeds 7 bytes, then 3; with piece 0 it feeds everything left
    // in one go.
    const std::size_t take = piece == 0 ? bytes.size() - at : std::min(piece, bytes.size() - at);
    buffer.append(bytes.substr(at, take));
    at += take;
    std::string_view input = buffer;
    // The reader advances the view past what it consumed, and what remains is the unconsumed tail.
    out.state = reader.read(input);
    // Erases the consumed prefix and keeps the tail, so the next round sees it again ahead of the
    // new bytes.
    buffer.erase(0, buffer.size() - input.size());
    // Stops on complete, broken or held, or when all bytes have been fed.
    if (out.state != AnswerReader::State::reading || at == bytes.size()) break;
  }
  // The bytes never fed are added to what the reader left, so after holds everything following the
  // answer, e.g. "HTTP/1.1" in the length case.
  if (out.state == AnswerReader::State::complete) buffer.append(bytes.substr(at));
  // End of input matters only while the reader is still reading: it completes a body read until
  // close and breaks a body whose length or chunk has not fully arrived.
  if (closed && out.state == AnswerReader::State::reading) out.state = reader.end_of_input();
  out.reusable = reader.reusable();
  out.error = reader.error();
  out.after = buffer;
  return out;
}

// A case sets closed when the upstream hangs up after its bytes; reusable tells whether the
// connection may carry another request, which is false after close-delimited or broken answers and
// after Connection: close.
TEST(ForwardAnswerReader, ReadsHeadsBodiesAndFramingWhateverPiecesTheyArriveIn) {
  using State = AnswerReader::State;
  struct Case {
    std::string name, bytes;
    bool closed;
    State state;
    std::string body;
    bool reusable;
    std::string after = "";
  } cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloHTTP/1.1", false, State::complete, "hello", true,
       "HTTP/1.1"},
      {"chunked, extensions and trailer fields dropped",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=\"y\"\r\nhello\r\n6\r\n world\r\n0\r\nX-Sum: 11\r\n\r\n",
       false, State::complete, "hello world", true},
      {"until the connection closes", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it", true,
       State::complete, "all of it", false},
      {"connection: close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false,
       State::complete, "ok", false},
      {"no body with 204 and 304", "HTTP/1.1 304 Not Modified\r\nContent-Length: 99\r\n\r\n", false, State::complete,
       "", true},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, State::broken, "abc", false},
      {"cut short in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", true, State::broken,
       "ab", false},
      {"nothing", "", true, State::broken, "", false},
      {"field name with a blank", "HTTP/1.1 200 OK\r\nBad Name: x\r\nContent-Length: 0\r\n\r\n", false,
       State::broken, "", false},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 0\n\n", false, State::broken, "", false},
      {"not HTTP/1", "HTTP/2 200 OK\r\n\r\n", false, State::broken, "", false},
      {"garbage", "<html>hello</html>\r\n\r\n", false, State::broken, "", false},
      {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nok", false,
       State::broken, "", false},
      {"length and chunked", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n", false,
       State::broken, "", false},
      {"a chunk size that is no number", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
       State::broken, "", false},
      {"a head too large", "HTTP/1.1 200 OK\r\n" + std::string(120 * 1024, 'x') + ": y\r\n\r\n", false,
       State::broken, "", false},
  };
  // Pieces of 0, 1 and 7 bytes split heads, chunk lines and bodies at different places, and every
  // split must give the same outcome.
  for (const auto& c : cases) {
    for (std::size_t piece : {0, 1, 7}) {
      SCOPED_TRACE(c.name + ", in pieces of " + std::to_string(piece));
      const auto read = read_answer(c.bytes, piece, c.closed);
      EXPECT_EQ(read.state, c.state) << read.error;
      EXPECT_EQ(read.answer.body, c.body);
      EXPECT_EQ(read.reusable, c.reusable);
      // Bytes left over are compared only for complete answers; a broken answer's leftovers are
      // not specified.
      if (c.state == State::complete) {
        EXPECT_EQ(read.after, c.after);
      }
      if (c.state == State::broken) {
        EXPECT_FALSE(read.error.empty());
      }
    }
  }
  // Content-Length 10 with 3 bytes received leaves 10 - 3 = 7 remaining, and the count is stated
  // in the error.
  EXPECT_EQ(read_answer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 0, true).error,
            "transfer closed with 7 bytes remaining to read");
  EXPECT_EQ(read_answer("", 0, true).error, "Empty reply from server");
}

// The 100 Continue head is reported as its own head before the final one. A folded continuation
// line joins its line with one space, giving "one two". Values lose surrounding blanks, and an
// empty value is kept.
TEST(ForwardAnswerReader, ReadsInterimAnswersFoldedLinesAndWhatTheHeadSaysOfTheBody) {
  const auto read = read_answer(
      "HTTP/1.1 100 Continue\r\n\r\n"
      "HTTP/1.1 201 Created\r\nLocation:  /next \r\nX-Folded: one\r\n \t two\r\nx-empty:\r\n"
      "Content-Length: 2\r\n\r\nok",
      0);
  EXPECT_EQ(read.state, AnswerReader::State::complete);
  ASSERT_EQ(read.answer.heads.size(), 2u);
  EXPECT_EQ(read.answer.heads[0].status, 100);
  EXPECT_EQ(read.answer.heads[1].status, 201);
  const HeaderList expected = {{"Location", "/next"}, {"X-Folded", "one two"}, {"x-empty", ""}, {"Content-Length", "2"}};
  EXPECT_EQ(read.answer.heads[1].fields, expected);
  EXPECT_EQ(read.answer.heads[1].length, 2u);
  EXPECT_FALSE(read.answer.heads[1].until_close);

  // A 302 with neither a length nor chunked framing has its body delimited by the connection
  // closing.
  EXPECT_TRUE(read_answer("HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", 0).answer.heads.at(0).until_close);
  EXPECT_FALSE(read_answer("HTTP/1.1 302 Found\r\nTransfer-Encoding: chunked\r\n\r\n", 0).answer.heads.at(0).until_close);

  // The answer to HEAD has no body whatever its head says; a head read for libcurl keeps what it
  // says of the body that libcurl reads.
  const auto head = read_answer("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", 0, false, AnswerBody::none);
  // With AnswerBody::none the head alone completes the answer, its length is cleared and the
  // connection stays reusable.
  EXPECT_EQ(head.state, AnswerReader::State::complete);
  EXPECT_TRUE(head.reusable);
  EXPECT_EQ(head.answer.heads.at(0).length, std::nullopt);
  // With AnswerBody::elsewhere the answer completes after the head, but its length is kept for the
  // body read by libcurl.
  const auto elsewhere = read_answer("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", 0, false, AnswerBody::elsewhere);
  EXPECT_EQ(elsewhere.state, AnswerReader::State::complete);
  EXPECT_EQ(elsewhere.answer.heads.at(0).length, 1234u);
}

// When the first body piece is held, read stops with held and leaves the input at the body; giving
// that same input again delivers the body and completes the answer.
TEST(ForwardAnswerReader, AHeldPieceIsReadAgainWhenGivenAgain) {
  RecordedAnswer answer;
  answer.hold = 1;
  AnswerReader reader(answer, AnswerBody::read);
  std::string_view input = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
  EXPECT_EQ(reader.read(input), AnswerReader::State::held);
  EXPECT_EQ(input, "hello");
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(reader.read(input), AnswerReader::State::complete);
  EXPECT_EQ(answer.body, "hello");
  EXPECT_TRUE(input.empty());
}

}  // namespace
}  // namespace nesk::proxy::forward
