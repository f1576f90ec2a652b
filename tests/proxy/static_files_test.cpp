// The static-file service over a real connection, the same over HTTP/1.1 and HTTP/2.

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "http_clients.h"
#include "test_server.h"

namespace nesk::proxy::test {
namespace {

// The parameter selects the protocol, false for HTTP/1.1 and true for HTTP/2. get applies it to
// every request, so each test runs once per protocol.
class StaticFilesTest : public ::testing::TestWithParam<bool> {
 protected:
  // The files are written after server_ is constructed, so the server must look files up on each
  // request. The tree holds each tested type, a nested index, a directory without an index, and a
  // directory named api.
  StaticFilesTest() {
    ui_.write("index.html", "<!doctype html><title>Nesk</title>");
    ui_.write("app.js", "console.log(1)");
    ui_.write("styles.css", "body{}");
    ui_.write("fonts/Inter.ttf", std::string(300, 'f'));
    ui_.write("img/logo.png", "\x89PNG");
    ui_.write("img/photo.jpg", "\xff\xd8\xff");
    ui_.write("data.json", "{}");
    ui_.write("icon.svg", "<svg/>");
    ui_.write("manifest.webmanifest", "{}");
    ui_.write("help.html", "help");
    ui_.write("sub/index.html", "sub index");
    std::filesystem::create_directories(ui_.path() / "empty");
    std::filesystem::create_directories(ui_.path() / "api");
  }

  // `request` is taken by value, so setting http2 leaves the caller's copy as it was.
  Response get(const std::string& target, CurlRequest request = {}) {
    request.http2 = GetParam();
    return curl_fetch(server_.port(), target, request);
  }

  TempDir ui_;
  TestServer server_{ui_.path()};
};

// "/" answers the root's index.html byte for byte. Answers carry no-cache, a length equal to the
// body, and both validators, which ValidatorsAnswerNotModified sends back.
TEST_P(StaticFilesTest, RootAndIndexAnswerTheSameFile) {
  const auto root = get("/");
  const auto index = get("/index.html");
  EXPECT_EQ(root.status, 200);
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(root.body, "<!doctype html><title>Nesk</title>");
  EXPECT_EQ(index.body, root.body);
  EXPECT_EQ(root.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(root.header("cache-control"), "no-cache");
  EXPECT_EQ(root.header("content-length"), std::to_string(root.body.size()));
  EXPECT_TRUE(root.header("etag"));
  EXPECT_TRUE(root.header("last-modified"));
}

TEST_P(StaticFilesTest, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> table[] = {
      {"/app.js", "text/javascript; charset=utf-8"}, {"/styles.css", "text/css; charset=utf-8"},
      {"/fonts/Inter.ttf", "font/ttf"},              {"/img/logo.png", "image/png"},
      {"/img/photo.jpg", "image/jpeg"},              {"/data.json", "application/json"},
      {"/icon.svg", "image/svg+xml"},                {"/manifest.webmanifest", "application/manifest+json"},
  };
  for (const auto& [path, type] : table) {
    const auto answer = get(path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.header("content-type"), type) << path;
  }
}

// A directory without its trailing slash gets 307 to the same path with the slash, and the query
// is kept. With the slash it answers its index.html. A directory lacking one gets 404 with an
// empty body, not a listing.
TEST_P(StaticFilesTest, DirectoriesRedirectOrAnswerTheirIndex) {
  const auto redirect = get("/sub?v=1");
  EXPECT_EQ(redirect.status, 307);
  EXPECT_EQ(redirect.header("location"), "/sub/?v=1");
  EXPECT_EQ(redirect.body, "");
  EXPECT_EQ(get("/sub/").body, "sub index");
  const auto empty = get("/empty/");
  EXPECT_EQ(empty.status, 404);
  EXPECT_EQ(empty.body, "");
}

// Paths are never rewritten: no ".html" is added, unknown paths get no index fallback, and a slash
// after a file is 404. "/api/" and "/healthz/" are static here, and a zero call count shows that
// none of them was forwarded.
TEST_P(StaticFilesTest, NoFallbackAndNoAddedExtension) {
  for (const char* path : {"/help", "/login/", "/downloads", "/manifest.json", "/service-worker.js",
                           "/index.html/", "/app.js/x", "/api/", "/healthz/"}) {
    const auto answer = get(path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_EQ(answer.body, "") << path;
  }
  // "/api" is a path like any other here: a directory of that name is redirected, not forwarded.
  EXPECT_EQ(get("/api").header("location"), "/api/");
  EXPECT_EQ(server_.recorder().calls(), 0);
  EXPECT_EQ(get("/help.html").body, "help");
}

// Any other method gets 405 with Allow exactly "GET,HEAD" and an empty body, and is not forwarded.
TEST_P(StaticFilesTest, OnlyGetAndHeadAreServed) {
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "PATCH", "PURGE"}) {
    CurlRequest request;
    request.method = method;
    const auto answer = get("/index.html", request);
    EXPECT_EQ(answer.status, 405) << method;
    EXPECT_EQ(answer.header("allow"), "GET,HEAD") << method;
    EXPECT_EQ(answer.body, "") << method;
  }
  EXPECT_EQ(server_.recorder().calls(), 0);
}

// "console.log(1)" is 14 bytes, so HEAD reports the length a GET would send. An empty error shows
// the client took the bodiless answer cleanly.
TEST_P(StaticFilesTest, HeadHasTheHeadersButNoBody) {
  CurlRequest request;
  request.method = "HEAD";
  const auto answer = get("/app.js", request);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("content-length"), "14");
  EXPECT_EQ(answer.header("content-type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(answer.body, "");
  EXPECT_EQ(answer.error, "");
}

// A matching ETag gives 304 and a different one 200. If-Modified-Since equal to the served
// Last-Modified gives 304, and a date long before the file was written gives 200.
TEST_P(StaticFilesTest, ValidatorsAnswerNotModified) {
  const auto first = get("/styles.css");
  ASSERT_TRUE(first.header("etag"));
  CurlRequest request;
  request.headers = {"If-None-Match: " + *first.header("etag")};
  const auto again = get("/styles.css", request);
  EXPECT_EQ(again.status, 304);
  EXPECT_EQ(again.body, "");
  request.headers = {"If-None-Match: \"other\""};
  EXPECT_EQ(get("/styles.css", request).status, 200);
  request.headers = {"If-Modified-Since: " + *first.header("last-modified")};
  EXPECT_EQ(get("/styles.css", request).status, 304);
  request.headers = {"If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT"};
  EXPECT_EQ(get("/styles.css", request).status, 200);
}

// Link targets are relative to the link's directory, so both resolve inside the root. The
// directory link serves its target's index.
TEST_P(StaticFilesTest, SymbolicLinksInsideTheRootAreFollowed) {
  std::filesystem::create_symlink("styles.css", ui_.path() / "linked.css");
  std::filesystem::create_directory_symlink("sub", ui_.path() / "alias");
  EXPECT_EQ(get("/linked.css").body, "body{}");
  EXPECT_EQ(get("/alias/").body, "sub index");
}

// The name generator labels the two runs http1 and http2 instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Protocols, StaticFilesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "http2" : "http1"; });

// The relative root is resolved per request, not at start. After the working directory changes,
// the same server serves the other tree over either protocol. The inner block stops the server
// before the directory is restored.
TEST(StaticRoot, RelativeDirectoryFollowsTheWorkingDirectory) {
  TempDir one, two;
  one.write("ui/index.html", "one");
  two.write("ui/index.html", "two");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(one.path());
  {
    TestServer server("ui");
    EXPECT_EQ(curl_fetch(server.port(), "/").body, "one");
    std::filesystem::current_path(two.path());
    EXPECT_EQ(curl_fetch(server.port(), "/").body, "two");
    CurlRequest h2;
    h2.http2 = true;
    EXPECT_EQ(curl_fetch(server.port(), "/", h2).body, "two");
  }
  std::filesystem::current_path(before);
}

// An empty root path resolves against the working directory at request time.
TEST(StaticRoot, EmptyDirectoryMeansTheWorkingDirectory) {
  TempDir dir;
  dir.write("index.html", "cwd");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  {
    TestServer server("");
    EXPECT_EQ(curl_fetch(server.port(), "/").body, "cwd");
  }
  std::filesystem::current_path(before);
}

// A missing root makes each static path 404 with an empty body, while forwarded paths still reach
// the recorder, whose answer echoes the method and the target.
TEST(StaticRoot, MissingDirectoryStillServesAndForwards) {
  TempDir dir;
  TestServer server(dir.path() / "does-not-exist");
  for (const bool http2 : {false, true}) {
    CurlRequest request;
    request.http2 = http2;
    const auto page = curl_fetch(server.port(), "/", request);
    EXPECT_EQ(page.status, 404);
    EXPECT_EQ(page.body, "");
    EXPECT_EQ(curl_fetch(server.port(), "/index.html", request).status, 404);
    const auto api = curl_fetch(server.port(), "/api/assets?page=2", request);
    EXPECT_EQ(api.status, 200);
    EXPECT_EQ(api.body, "forwarded GET /api/assets?page=2");
  }
}

// A file that is there but cannot be opened is the server's fault, and the window must show one, not
// a missing page. Each case runs in a process of its own: as an ordinary user (root may read
// anything), or with no descriptor left to open the file with. The process reports the statuses it
// got on standard error.
[[noreturn]] void report(const std::vector<int>& statuses) {
  std::string line = "statuses:";
  for (const int status : statuses) line += " " + std::to_string(status);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  // _Exit skips destructors and atexit handlers and does not flush stdio, hence the explicit flush
  // before it. EXPECT_EXIT matches the line on standard error.
  std::_Exit(0);
}

// Expects 500 for the unreadable file, 404 for the absent one, 200 for the index, and 500 once the
// directory itself is closed.
[[noreturn]] void as_an_ordinary_user() {
  std::vector<int> statuses;
  {
    TempDir ui;
    ui.write("index.html", "index");
    ui.write("secret.html", "secret");
    constexpr uid_t kNobody = 65534;
    ::chmod((ui.path() / "secret.html").c_str(), 0);
    if (::geteuid() == 0) {
      // Appending "" names the root directory itself, so the directory is chowned along with both
      // files.
      for (const char* name : {"", "index.html", "secret.html"}) {
        if (::chown((ui.path() / name).c_str(), kNobody, kNobody) != 0) std::_Exit(2);
      }
      // Groups and gid are dropped while still root, because after setuid the process could no
      // longer change them. Exit codes 2 and 3 tell which step failed.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) std::_Exit(3);
    }
    // The inner block destroys the server and the temporary directory before report, since _Exit
    // would skip their destructors.
    TestServer server(ui.path());
    statuses.push_back(curl_fetch(server.port(), "/secret.html").status);
    statuses.push_back(curl_fetch(server.port(), "/missing.html").status);
    statuses.push_back(curl_fetch(server.port(), "/").status);
    // The directory itself closed to us: nothing in it can be opened.
    ::chmod(ui.path().c_str(), 0);
    statuses.push_back(curl_fetch(server.port(), "/").status);
    ::chmod(ui.path().c_str(), 0700);
  }
  report(statuses);
}

// Expects 200, then 503 while no descriptor is free, then 200 again on the same connection once
// the limit is restored.
[[noreturn]] void with_the_descriptors_used_up() {
  std::vector<int> statuses;
  {
    TempDir ui;
    ui.write("index.html", "index");
    TestServer server(ui.path());
    RawConnection connection(server.port());
    const std::string request = "GET / HTTP/1.1\r\nHost: " + server.authority() + "\r\n\r\n";
    connection.send(request);
    statuses.push_back(connection.read().status);
    // Every number below the lowest free one is taken: with that as the limit, no open succeeds.
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    // The current limits are kept so they can be restored after the starved request.
    rlimit limits{};
    ::getrlimit(RLIMIT_NOFILE, &limits);
    // The soft limit becomes the lowest free number and the hard limit is unchanged, so the limit
    // can be raised back. The limit is per process, so it also binds the server running inside
    // this one.
    const rlimit none_left{static_cast<rlim_t>(lowest_free), limits.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &none_left);
    connection.send(request);
    statuses.push_back(connection.read().status);
    ::setrlimit(RLIMIT_NOFILE, &limits);
    connection.send(request);
    statuses.push_back(connection.read().status);
  }
  report(statuses);
}

// The threadsafe style re-runs the test binary for each death test. The uid change and the lowered
// limit stay inside that child process, and the regex matches its status line.
TEST(StaticFailures, AFileThatCannotBeOpenedIsAServerFaultNotAMissingPage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(as_an_ordinary_user(), ::testing::ExitedWithCode(0), "statuses: 500 404 200 500");
  EXPECT_EXIT(with_the_descriptors_used_up(), ::testing::ExitedWithCode(0), "statuses: 200 503 200");
}

}  // namespace
}  // namespace nesk::proxy::test
