// The answer on its way to the page: deadlines, streaming as it arrives, back-pressure from a slow
// page, cancellation by a page that goes away, and the framing of answers without a body.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "forward_support.h"

namespace nesk::proxy::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Starts from test_options and replaces only the two deadlines: head bounds the wait for the
// answer's head, idle bounds a gap between pieces of body.
forward::ClientOptions limits(std::chrono::milliseconds head, std::chrono::milliseconds idle) {
  auto options = test_options();
  options.head_timeout = head;
  options.idle_timeout = idle;
  return options;
}

// Only the head: each test sends the body on its own, which lets it send less than the declared
// length or spread it out over time.
std::string head_with_length(std::size_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

// Set once by one thread, awaited by another.
struct Signal {
  std::promise<void> promise;
  // A shared_future, so wait can be called again after a first timeout; set may be called only
  // once, because a second set_value on the promise throws.
  std::shared_future<void> future = promise.get_future().share();
  void set() { promise.set_value(); }
  bool wait(std::chrono::milliseconds timeout = 5s) {
    return future.wait_for(timeout) == std::future_status::ready;
  }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ForwardDeadline, NoHeadInTimeGives502AndClosesTheConnection) {
  std::atomic<bool> closed{false};
  ScriptedUpstream upstream([&](UpstreamConnection& connection) {
    if (connection.read_request()) closed = connection.wait_closed(5s);
  });
  auto start_time = Clock::now();
  auto exchange = forward(make_state(upstream.url(), limits(500ms, 5s)), get("/api/slow"));
  auto elapsed = seconds_since(start_time);
  EXPECT_EQ(exchange->status, 502);
  // The 500 ms head deadline shows up as "0.5 s" in the 502 body.
  EXPECT_EQ(exchange->body, "upstream: no answer within 0.5 s");
  EXPECT_GE(elapsed, 0.45);
  EXPECT_LT(elapsed, 4.5);  // well before the upstream gives up after 5 s
  // Destroying the upstream joins the script's thread, so closed holds its final value when
  // checked; a new, idle upstream is built in its place for the destructor that runs at the end of
  // the test.
  upstream.~ScriptedUpstream();
  new (&upstream) ScriptedUpstream([](UpstreamConnection&) {});
  EXPECT_TRUE(closed);
}

TEST(ForwardDeadline, RedirectsShareTheHeadDeadline) {
  // Each hop answers in 250 ms: the third redirect comes after the 600 ms are over.
  ScriptedUpstream upstream([](UpstreamConnection& connection) {
    while (auto request = connection.read_request()) {
      connection.pause(250ms);
      connection.send(answer(302, "", "Location: /next\r\n"));
    }
  });
  auto exchange = forward(make_state(upstream.url(), limits(600ms, 5s)), get("/api/first"));
  EXPECT_EQ(exchange->status, 502);
  EXPECT_EQ(exchange->body, "upstream: no answer within 0.6 s");
  // Hops answered at 250, 500 and 750 ms: the third answer misses the 600 ms deadline, so at most
  // three requests can have reached the upstream.
  EXPECT_LE(upstream.requests().size(), 3u);
}

TEST(ForwardDeadline, ABodyThatStallsLongerThanTheIdleLimitIsCut) {
  // The idle limit counts from the last data, which the forwarder reads after the upstream began
  // to send it: timed from there, a busy machine can only make the cut look later, never earlier.
  std::atomic<Clock::time_point> sending{};
  ScriptedUpstream upstream([&](UpstreamConnection& connection) {
    if (!connection.read_request()) return;
    sending = Clock::now();
    // Promises 100 bytes but sends 10, then stalls. The head has arrived, so the status stays 200
    // and the exchange ends aborted rather than with a 502.
    connection.send(head_with_length(100) + "0123456789");
    connection.pause(5s);
  });
  auto state = make_state(upstream.url(), limits(5s, 300ms));
  auto exchange = start(state, get("/api/original/1"));
  ASSERT_TRUE(exchange->wait_head());
  ASSERT_TRUE(exchange->wait_end());
  auto elapsed = seconds_since(sending);
  EXPECT_TRUE(exchange->aborted);
  EXPECT_FALSE(exchange->finished);
  EXPECT_EQ(exchange->status, 200);
  EXPECT_EQ(exchange->body, "0123456789");
  EXPECT_GE(elapsed, 0.3);
  EXPECT_LT(elapsed, 4.0);  // well before the upstream's 5 s stall ends
}

TEST(ForwardDeadline, ABodyThatKeepsComingOutlastsTheHeadDeadline) {
  // At least 2.5 s of body with a piece every 100 ms: longer than the 1.5 s head deadline, which
  // leaves a busy machine time to bring the head, and no gap near the 2 s idle limit.
  ScriptedUpstream upstream([](UpstreamConnection& connection) {
    if (!connection.read_request()) return;
    connection.send(head_with_length(250));
    // 25 pieces of 10 bytes fill the 250 declared; 25 pauses of 100 ms make the transfer last at
    // least 2.5 s.
    for (int i = 0; i < 25; ++i) {
      connection.pause(100ms);
      connection.send("abcdefghij");
    }
  });
  auto start_time = Clock::now();
  auto exchange = forward(make_state(upstream.url(), limits(1500ms, 2s)), get("/api/export"));
  EXPECT_TRUE(exchange->finished);
  EXPECT_EQ(exchange->body.size(), 250u);
  EXPECT_GE(seconds_since(start_time), 2.5);
}

TEST(ForwardStreaming, TheFirstChunkReachesThePageBeforeTheUpstreamFinishes) {
  Signal page_has_first_chunk;
  ScriptedUpstream upstream([&](UpstreamConnection& connection) {
    if (!connection.read_request()) return;
    connection.send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n");
    // The rest is sent only after the test has seen "first", so seeing it while not finished shows
    // the chunk was passed on before the upstream's answer ended.
    if (page_has_first_chunk.wait()) connection.send("4\r\nrest\r\n0\r\n\r\n");
  });
  auto state = make_state(upstream.url());
  auto exchange = start(state, get("/api/stream"));
  ASSERT_TRUE(exchange->wait_body_size(5));
  EXPECT_EQ(exchange->locked([&] { return exchange->body; }), "first");
  EXPECT_FALSE(exchange->locked([&] { return exchange->finished; }));
  page_has_first_chunk.set();
  ASSERT_TRUE(exchange->wait_end());
  EXPECT_TRUE(exchange->finished);
  EXPECT_EQ(exchange->body, "firstrest");
}

TEST(ForwardStreaming, ASlowPageHoldsTheUpstreamBack) {
  constexpr std::size_t kSize = 64u << 20;
  std::atomic<std::size_t> sent{0};
  ScriptedUpstream upstream([&](UpstreamConnection& connection) {
    if (!connection.read_request()) return;
    connection.send(head_with_length(kSize));
    std::string piece(64 * 1024, '\0');
    for (std::size_t offset = 0; offset < kSize; offset += piece.size()) {
      // Each byte is its absolute offset modulo 251. A 64 KiB piece leaves a remainder of 25
      // modulo 251, so each piece differs from the last and a lost, repeated or reordered piece
      // shows up as a mismatch.
      for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>((offset + i) % 251);
      connection.send(piece);
      sent += piece.size();
    }
  });
  auto options = test_options();
  auto state = make_state(upstream.url(), options);
  auto exchange = std::make_shared<FakeExchange>(get("/api/original/big"));
  exchange->count_only([](std::size_t offset) { return static_cast<char>(offset % 251); });
  exchange->hold_ready(true);
  proxy_request(state, exchange);
  ASSERT_TRUE(exchange->wait_head());
  ASSERT_TRUE(exchange->wait_chunks(1));

  // While the page holds its chunk, nothing more reaches it and the upstream stops being read.
  std::size_t sent_then = 0;
  // Samples the sent count every 300 ms, for up to 10 s, until it stops growing: the upstream's
  // send blocks once the socket buffers are full and nothing more is read.
  for (auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
    sent_then = sent.load();
    std::this_thread::sleep_for(300ms);
    if (sent.load() == sent_then) break;
  }
  EXPECT_EQ(sent.load(), sent_then);
  // Less than half of the 64 MiB shows the upstream was held back, not merely slower than the
  // sampling.
  EXPECT_LT(sent_then, kSize / 2);
  EXPECT_EQ(exchange->locked([&] { return exchange->chunks; }), 1);

  // Taking chunk after chunk drains it completely, never more than one chunk at a time.
  while (exchange->release_next_ready()) {
  }
  ASSERT_TRUE(exchange->wait_end(1s));
  EXPECT_TRUE(exchange->finished);
  EXPECT_EQ(exchange->overlapping_chunks, 0);
  // A chunk may hold up to the held-body limit plus one 64 KiB piece from the upstream.
  EXPECT_LE(exchange->largest_chunk, options.held_body_limit + 64 * 1024);
  EXPECT_EQ(exchange->counted, kSize);
  EXPECT_EQ(exchange->mismatches, 0u);
}

TEST(ForwardCancel, APageThatGoesAwayClosesTheUpstreamConnectionPromptly) {
  std::atomic<bool> closed{false};
  std::atomic<Clock::rep> closed_at{0};
  ScriptedUpstream upstream([&](UpstreamConnection& connection) {
    if (!connection.read_request()) return;
    // Declares 10,000,000 bytes but sends 1000, so the transfer is still open when the page goes
    // away.
    connection.send(head_with_length(10'000'000) + std::string(1000, 'x'));
    closed = connection.wait_closed(5s);
    // Stored as a raw tick count in an atomic, and 0 means "not yet"; the test rebuilds the time
    // point from it below.
    closed_at = Clock::now().time_since_epoch().count();
  });
  auto state = make_state(upstream.url());
  auto exchange = start(state, get("/api/quick-preview/1/preview"));
  ASSERT_TRUE(exchange->wait_body_size(1000));
  auto cancelled_at = Clock::now();
  exchange->fire_cancel();
  auto deadline = Clock::now() + 5s;
  while (closed_at == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(closed);
  auto delay = Clock::time_point(Clock::duration(closed_at.load())) - cancelled_at;
  EXPECT_LT(delay, 2s);  // the upstream would wait 5 s
  std::this_thread::sleep_for(50ms);
  // The short sleep gives a late callback time to arrive; a cancelled exchange must never see its
  // end.
  EXPECT_EQ(exchange->locked([&] { return exchange->ends; }), 0);
}

TEST(ForwardCancel, CancellingBeforeTheAnswerOrBeforeTheBodyWasReadStopsEverything) {
  std::atomic<int> closed{0};
  ScriptedUpstream upstream([&](UpstreamConnection& connection) {
    if (connection.read_request() && connection.wait_closed(5s)) ++closed;
  });
  auto state = make_state(upstream.url());

  auto waiting = start(state, get("/api/slow"));
  auto deadline = Clock::now() + 5s;
  while (upstream.requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
  waiting->fire_cancel();
  deadline = Clock::now() + 2s;
  while (closed == 0 && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
  EXPECT_EQ(closed, 1);

  auto exchange = std::make_shared<FakeExchange>(IncomingRequest{"POST", "/api/x", {}}, std::string("body"));
  exchange->defer_read();
  proxy_request(state, exchange);
  // Cancels before the request body has been read; after complete_read, the upstream's count
  // staying at 1 shows this POST was never sent.
  exchange->fire_cancel();
  exchange->complete_read();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(upstream.requests().size(), 1u);
  EXPECT_EQ(waiting->locked([&] { return waiting->heads + waiting->ends; }), 0);
  EXPECT_EQ(exchange->locked([&] { return exchange->heads + exchange->ends; }), 0);
}

TEST(ForwardFraming, AnswersWithoutABodyKeepTheirFieldsAndTheConnection) {
  ScriptedUpstream upstream(ScriptedUpstream::serve([](const ReceivedRequest& request) -> std::string {
    if (request.method == "HEAD") {
      return "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 1234\r\n\r\n";
    }
    if (request.target == "/204") return "HTTP/1.1 204 No Content\r\nX-A: 1\r\n\r\n";
    // The 304 and the HEAD answer both carry a Content-Length with no body behind it. Had the
    // forwarder waited for those bytes, the later requests would stall or read the wrong bytes,
    // and the single connection counted at the end would not be reused.
    if (request.target == "/304") return "HTTP/1.1 304 Not Modified\r\nETag: \"v\"\r\nContent-Length: 99\r\n\r\n";
    return answer(200, "after");
  }));
  auto state = make_state(upstream.url());

  auto head = forward(state, {"HEAD", "/api/original/1", {}});
  EXPECT_EQ(upstream.requests().back().method, "HEAD");
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->headers, (HeaderList{{"Content-Type", "image/jpeg"}, {"Content-Length", "1234"}}));
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(head->chunks, 0);
  EXPECT_TRUE(head->finished);

  auto no_content = forward(state, get("/204"));
  EXPECT_EQ(no_content->status, 204);
  EXPECT_EQ(no_content->headers, (HeaderList{{"X-A", "1"}}));
  EXPECT_EQ(no_content->chunks, 0);
  EXPECT_TRUE(no_content->finished);

  auto not_modified = forward(state, get("/304"));
  EXPECT_EQ(not_modified->status, 304);
  EXPECT_EQ(not_modified->headers, (HeaderList{{"ETag", "\"v\""}, {"Content-Length", "99"}}));
  EXPECT_EQ(not_modified->chunks, 0);
  EXPECT_TRUE(not_modified->finished);

  auto after = forward(state, get("/after"));
  EXPECT_EQ(after->body, "after");
  EXPECT_EQ(upstream.connections(), 1);
}

TEST(ForwardFraming, BodiesEndedByCloseFinishAndBodiesBrokenByCloseAreCut) {
  ScriptedUpstream upstream([](UpstreamConnection& connection) {
    auto request = connection.read_request();
    if (!request) return;
    if (request->target == "/until-close") {
      // HTTP/1.0 with no Content-Length: the body ends when the connection closes, so the close
      // completes the answer.
      connection.send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nall of it");
    } else {
      // Declares 100 bytes but closes after 4, so the close breaks the answer instead of ending
      // it.
      connection.send(head_with_length(100) + "part");
    }
    connection.close();
  });
  auto state = make_state(upstream.url());
  auto whole = forward(state, get("/until-close"));
  EXPECT_TRUE(whole->finished);
  EXPECT_EQ(whole->body, "all of it");
  auto broken = forward(state, get("/broken"));
  EXPECT_TRUE(broken->aborted);
  EXPECT_EQ(broken->status, 200);
  EXPECT_EQ(broken->body, "part");
}

// The page's side can fail inside libcurl's callbacks (no memory for the next chunk): that one
// answer ends, the client thread and its other transfers go on.
TEST(ForwardClient, APageThatCannotTakeItsAnswerFailsThatRequestOnly) {
  ScriptedUpstream upstream(ScriptedUpstream::serve([](const ReceivedRequest& request) {
    return answer(200, "answer to " + request.target);
  }));
  auto state = make_state(upstream.url());
  // The three flags go to fail_next: make the head fail, make the body fail, and make the abort
  // that follows fail too.
  const auto failing = [&](bool head, bool body, bool abort) {
    auto exchange = std::make_shared<FakeExchange>(get("/api/x"));
    exchange->fail_next(head, body, abort);
    proxy_request(state, exchange);
    return exchange;
  };
  // No head: the forwarder's own 500 takes its place.
  auto no_head = failing(true, false, false);
  ASSERT_TRUE(no_head->wait_end());
  EXPECT_EQ(no_head->status, 500);
  EXPECT_EQ(no_head->body, "std::bad_alloc");
  // No body: the answer is cut off where it stands.
  auto no_body = failing(false, true, false);
  ASSERT_TRUE(no_body->wait_end());
  EXPECT_TRUE(no_body->aborted);
  EXPECT_EQ(no_body->status, 200);
  EXPECT_EQ(no_body->body, "");
  // Not even the cut-off goes through: the exchange is let go of unfinished.
  auto nothing = failing(false, true, true);
  // Waits up to 10 s for the forwarder to drop every reference, showing that the exchange was let
  // go of rather than kept alive.
  for (int i = 0; i < 1000 && nothing.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(nothing.use_count(), 1);
  EXPECT_FALSE(nothing->finished);

  // A normal request after the three failures shows the client thread is still serving.
  auto after = forward(state, get("/api/after"));
  EXPECT_TRUE(after->finished);
  EXPECT_EQ(after->body, "answer to /api/after");
}

TEST(ForwardClient, ManyRequestsRunAtOnce) {
  ScriptedUpstream upstream([](UpstreamConnection& connection) {
    while (auto request = connection.read_request()) {
      connection.pause(300ms);
      connection.send(answer(200, request->target));
    }
  });
  auto state = make_state(upstream.url());
  std::vector<std::shared_ptr<FakeExchange>> exchanges;
  auto start_time = Clock::now();
  for (int i = 0; i < 40; ++i) exchanges.push_back(start(state, get("/api/" + std::to_string(i))));
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(exchanges[i]->wait_end());
    EXPECT_EQ(exchanges[i]->body, "/api/" + std::to_string(i));
  }
  // Each connection answers its requests one after another with a 300 ms pause, so finishing well
  // under 40 × 300 ms needs the requests spread over many connections at once.
  EXPECT_LT(seconds_since(start_time), 6.0);  // one after another they would take 12 s
}

}  // namespace
}  // namespace nesk::proxy::testing
