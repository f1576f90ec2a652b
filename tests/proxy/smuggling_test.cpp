// HTTP/1.x requests whose body framing peers could read two ways are refused with 400 before the
// forwarder hears of them, as are folded header lines and broken chunk sizes.

#include <gtest/gtest.h>

#include "http_clients.h"
#include "test_server.h"

namespace nesk::proxy::test {
namespace {

// Each test gets a fresh server over an empty UI directory. Requests are POSTs to a forwarded
// path, so any that got through would show up in the recorder.
class SmugglingTest : public ::testing::Test {
 protected:
  // The Host equals the server's own authority so the local-access rule passes. `fields` must end
  // each line in CRLF, and the caller appends the body after the blank line.
  std::string head(const std::string& version, const std::string& fields) {
    return "POST /api/upload " + version + "\r\nHost: " + server_.authority() + "\r\n" + fields + "\r\n";
  }

  // Declared before server_, so the root exists when the server starts, and the server is
  // destroyed before the directory.
  TempDir ui_;
  TestServer server_{ui_.path()};
};

// Every row must get 400. The final check that the recorder saw no call catches a refusal that
// came only after forwarding. Two equal Content-Length fields are refused here, though a response
// head merges them. Two Host fields and bare LF line ends are refused too.
TEST_F(SmugglingTest, AmbiguousFramingIsRefusedBeforeForwarding) {
  const std::pair<const char*, std::string> table[] = {
      {"TE other than chunked", head("HTTP/1.1", "Transfer-Encoding: gzip\r\n") + "hello"},
      {"TE list ending in chunked", head("HTTP/1.1", "Transfer-Encoding: gzip, chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n"},
      {"TE chunked twice", head("HTTP/1.1", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n"},
      {"TE identity", head("HTTP/1.1", "Transfer-Encoding: identity\r\nContent-Length: 5\r\n") + "hello"},
      {"TE with a stray character", head("HTTP/1.1", "Transfer-Encoding: chunked-x\r\n") + "0\r\n\r\n"},
      {"TE on HTTP/1.0", head("HTTP/1.0", "Transfer-Encoding: chunked\r\n") + "0\r\n\r\n"},
      {"CL then TE", head("HTTP/1.1", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n"},
      {"TE then CL", head("HTTP/1.1", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n"},
      {"CL twice, same value", head("HTTP/1.1", "Content-Length: 5\r\nContent-Length: 5\r\n") + "hello"},
      {"CL twice, other values", head("HTTP/1.1", "Content-Length: 5\r\nContent-Length: 6\r\n") + "hello!"},
      {"CL list", head("HTTP/1.1", "Content-Length: 5, 5\r\n") + "hello"},
      {"CL with a sign", head("HTTP/1.1", "Content-Length: +5\r\n") + "hello"},
      {"CL not a number", head("HTTP/1.1", "Content-Length: five\r\n") + "hello"},
      {"obs-fold", head("HTTP/1.1", "Content-Length: 5\r\nX-Folded: a\r\n b\r\n") + "hello"},
      {"obs-fold with a tab", head("HTTP/1.1", "Content-Length: 5\r\nX-Folded: a\r\n\tb\r\n") + "hello"},
      {"obs-fold of TE", head("HTTP/1.1", "Transfer-Encoding:\r\n chunked\r\n") + "0\r\n\r\n"},
      {"space before the colon", head("HTTP/1.1", "Transfer-Encoding : chunked\r\n") + "0\r\n\r\n"},
      {"two Host fields", "GET /api/x HTTP/1.1\r\nHost: " + server_.authority() + "\r\nHost: evil.example\r\n\r\n"},
      {"bare LF line ends", "GET /api/x HTTP/1.1\nHost: " + server_.authority() + "\n\n"},
  };
  for (const auto& [name, bytes] : table) {
    // Raw bytes reach the parser exactly as written, including framing that no client library
    // would send.
    const auto answer = raw_exchange(server_.port(), bytes);
    EXPECT_EQ(answer.status, 400) << name << " " << answer.error;
  }
  EXPECT_EQ(server_.recorder().calls(), 0);
}

// The head is valid here, so forwarding may begin. But no forwarded request may report its body as
// read whole. Covered cases: "0x" prefix, sign, non-hex digit, empty size, inner space, more hex
// digits than 64 bits hold, data longer than its size, and a broken second size.
TEST_F(SmugglingTest, BadChunkSizesNeverReachTheUpstream) {
  const std::pair<const char*, std::string> table[] = {
      {"hex prefix", "0x5\r\nhello\r\n0\r\n\r\n"},
      {"negative", "-5\r\nhello\r\n0\r\n\r\n"},
      {"not hex", "g\r\nhello\r\n0\r\n\r\n"},
      {"empty size", "\r\nhello\r\n0\r\n\r\n"},
      {"space inside", "1 0\r\n0123456789abcdef\r\n0\r\n\r\n"},
      {"overflow", "1ffffffffffffffff\r\nhello\r\n0\r\n\r\n"},
      {"size longer than data", "5\r\nhelloEXTRA\r\n0\r\n\r\n"},
      {"second size broken", "5\r\nhello\r\nzz\r\n0\r\n\r\n"},
  };
  for (const auto& [name, body] : table) {
    const auto answer =
        raw_exchange(server_.port(), head("HTTP/1.1", "Transfer-Encoding: chunked\r\n") + body);
    EXPECT_EQ(answer.status, 400) << name << " " << answer.error;
  }
  // If nothing was forwarded at all, the loop passes trivially.
  for (const auto& forwarded : server_.recorder().forwarded()) {
    EXPECT_FALSE(forwarded.body_read) << "a broken body was taken whole: " << forwarded.body;
  }
}

// The pipelined GET rides in the same bytes after the refused request. The server must close
// instead of parsing it, so neither request reaches the recorder.
TEST_F(SmugglingTest, AConnectionIsNotReusedAfterARefusal) {
  RawConnection connection(server_.port());
  connection.send(head("HTTP/1.1", "Content-Length: 5\r\nContent-Length: 5\r\n") + "hello" +
                  "GET /api/next HTTP/1.1\r\nHost: " + server_.authority() + "\r\n\r\n");
  EXPECT_EQ(connection.read().status, 400);
  EXPECT_TRUE(connection.closed_by_server());
  EXPECT_EQ(server_.recorder().calls(), 0);
}

// Chunk extensions and a trailer are accepted. The forwarded body is the chunk data joined
// ("hello" + " world"), and the trailer is not merged into the forwarded headers. Index 0 is the
// chunked request because it was sent first.
TEST_F(SmugglingTest, WellFormedBodiesStillArrive) {
  const auto chunked = raw_exchange(server_.port(), head("HTTP/1.1", "Transfer-Encoding: chunked\r\n") +
                                                       "5;ext=1\r\nhello\r\n6\r\n world\r\n0\r\nTrailer-X: 1\r\n\r\n");
  EXPECT_EQ(chunked.status, 200);
  const auto sized = raw_exchange(server_.port(), head("HTTP/1.1", "Content-Length: 5\r\n") + "hello");
  EXPECT_EQ(sized.status, 200);
  const auto forwarded = server_.recorder().forwarded();
  ASSERT_EQ(forwarded.size(), 2u);
  EXPECT_EQ(forwarded[0].body, "hello world");
  EXPECT_EQ(forwarded[1].body, "hello");
  for (const auto& [name, value] : forwarded[0].request.headers) EXPECT_NE(name, "Trailer-X");
}

}  // namespace
}  // namespace nesk::proxy::test
