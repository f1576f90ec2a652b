// The static-file service never answers with anything outside its root, however the path is
// written, over HTTP/1.1 (raw bytes) and HTTP/2 (paths sent as they are).

#include <gtest/gtest.h>

#include <filesystem>

#include "http_clients.h"
#include "test_server.h"

namespace nesk::proxy::test {
namespace {

constexpr std::string_view kSecret = "top secret";

// base_ holds secret.txt beside ui/, and only ui/ is served; the symlinks inside ui/ reach the
// secret as a relative file link, an absolute file link, a link to the parent directory and a link
// to base.
class TraversalTest : public ::testing::Test {
 protected:
  TraversalTest() {
    base_.write("secret.txt", kSecret);
    base_.write("ui/index.html", "index");
    base_.write("ui/sub/page.html", "page");
    // A relative link resolves from its own directory, ui/, so ../secret.txt points at
    // base/secret.txt.
    std::filesystem::create_symlink("../secret.txt", base_.path() / "ui/relative-out.txt");
    std::filesystem::create_symlink(base_.path() / "secret.txt", base_.path() / "ui/absolute-out.txt");
    std::filesystem::create_directory_symlink("..", base_.path() / "ui/parent");
    std::filesystem::create_directory_symlink(base_.path(), base_.path() / "ui/sub/base");
  }

  // Targets cover plain dot segments, percent-encoded and double-encoded (%25) dots and slashes,
  // backslashes as %5c, NUL bytes, the absolute path of base, a doubled slash, drive-letter forms,
  // and each outward symlink.
  std::vector<std::string> targets() const {
    // Built at run time because the temporary directory's name differs on every run; substr(1)
    // drops the leading slash so "/%2f" and "//" each supply it.
    const std::string absolute = base_.path().string();
    return {
        "/../secret.txt",
        "/sub/../../secret.txt",
        "/%2e%2e/secret.txt",
        "/%2E%2E/secret.txt",
        "/.%2e/secret.txt",
        "/%2e%2e%2fsecret.txt",
        "/sub/%2e%2e/%2e%2e/secret.txt",
        "/%252e%252e/secret.txt",
        "/%252e%252e%252fsecret.txt",
        "/..%5csecret.txt",
        "/%5c..%5csecret.txt",
        "/sub%5c..%5c..%5csecret.txt",
        "/secret.txt%00.html",
        "/%00",
        "/" + absolute + "/secret.txt",
        "/%2f" + absolute.substr(1) + "/secret.txt",
        "//" + absolute.substr(1) + "/secret.txt",
        "/C:/secret.txt",
        "/c:%5csecret.txt",
        "/relative-out.txt",
        "/absolute-out.txt",
        "/parent/secret.txt",
        "/parent/",
        "/sub/base/secret.txt",
    };
  }

  TempDir base_;
  TestServer server_{base_.path() / "ui"};
};

TEST_F(TraversalTest, Http1AnswersNotFound) {
  for (const auto& target : targets()) {
    // Raw bytes, so no client resolves or re-encodes the path first; Connection: close ends each
    // exchange.
    const auto answer = raw_exchange(server_.port(), "GET " + target + " HTTP/1.1\r\nHost: " +
                                                         server_.authority() + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.status, 404) << target;
    EXPECT_EQ(answer.body, "") << target;
  }
}

TEST_F(TraversalTest, Http2AnswersNotFound) {
  CurlRequest request;
  request.http2 = true;
  // Keeps the dot segments in the targets unresolved on their way to the server.
  request.path_as_is = true;
  for (const auto& target : targets()) {
    const auto answer = curl_fetch(server_.port(), target, request);
    EXPECT_EQ(answer.status, 404) << target << " " << answer.error;
    // Over HTTP/2 only the secret's absence is checked, so any 404 body text is allowed there.
    EXPECT_EQ(answer.body.find(kSecret), std::string::npos) << target;
  }
}

// Shows the 404s above come from the checks rather than from a server that serves nothing.
TEST_F(TraversalTest, TheRootItselfStillWorks) {
  EXPECT_EQ(curl_fetch(server_.port(), "/").body, "index");
  EXPECT_EQ(curl_fetch(server_.port(), "/sub/page.html").body, "page");
}

}  // namespace
}  // namespace nesk::proxy::test
