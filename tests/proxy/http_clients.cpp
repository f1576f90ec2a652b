/*
 * Implements the test clients: header lookups on a Response, a raw HTTP/1.x connection that keeps
 * one socket and one read buffer across answers, and a libcurl fetch that gathers status, fields
 * and body. RawConnection keeps its Asio state behind a pointer, so the header needs no Boost. Its
 * single buffer carries bytes read past one answer into the next read, which lets pipelined
 * answers be read one at a time. curl_fetch runs one blocking transfer per call, and its callbacks
 * fill the Response through a Collected record on its stack.
 */
#include "http_clients.h"

#include <curl/curl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "platform/core/ascii.h"
#include "platform/core/trim.h"

namespace nesk::proxy::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using platform::ascii_lower;

// Both readers store names in lower case, so lowering the query makes the lookup case-insensitive;
// the first match wins, and nullopt means no such field.
std::optional<std::string> Response::header(std::string_view name) const {
  const std::string key = ascii_lower(name);
  for (const auto& [field, value] : headers) {
    if (field == key) return value;
  }
  return std::nullopt;
}

// Counts every field with that name, e.g. 2 for an answer with two Set-Cookie lines.
int Response::count(std::string_view name) const {
  const std::string key = ascii_lower(name);
  int n = 0;
  for (const auto& [field, value] : headers) n += field == key ? 1 : 0;
  return n;
}

struct RawConnection::State {
  asio::io_context io;
  tcp::socket socket{io};
  beast::flat_buffer buffer;
};

RawConnection::RawConnection(std::uint16_t port) : state_(new State) {
  state_->socket.connect({asio::ip::make_address("127.0.0.1"), port});
}

RawConnection::~RawConnection() { delete state_; }

int RawConnection::fd() const { return state_->socket.native_handle(); }

// Write errors are dropped, so a test sees a failure only through what a later read returns.
void RawConnection::send(std::string_view bytes) {
  boost::system::error_code ec;
  asio::write(state_->socket, asio::buffer(bytes.data(), bytes.size()), ec);
}

// Without body_limit(none), Beast's default limit would cut off large bodies; skip(true) stops the
// parser waiting for a HEAD answer's announced body.
Response RawConnection::read(bool head_request) {
  Response response;
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  parser.skip(head_request);
  boost::system::error_code ec;
  http::read(state_->socket, state_->buffer, parser, ec);
  // On error the head, if it was parsed, is still returned; with no complete head the status stays
  // 0.
  if (ec) response.error = ec.message();
  if (!parser.is_header_done()) return response;
  const auto& message = parser.get();
  response.status = static_cast<int>(message.result_int());
  for (const auto& field : message) {
    response.headers.emplace_back(ascii_lower(std::string_view(field.name_string().data(), field.name_string().size())),
                                  std::string(field.value()));
  }
  response.body = message.body();
  return response;
}

// Scans the shared buffer for the blank line ending one block, reading 1024 bytes at a time; bytes
// after it stay buffered for the next read, and a read error returns an empty string.
std::string RawConnection::read_interim() {
  auto& buffer = state_->buffer;
  for (;;) {
    const std::string_view bytes(static_cast<const char*>(buffer.data().data()), buffer.size());
    const auto end = bytes.find("\r\n\r\n");
    if (end != std::string_view::npos) {
      std::string text(bytes.substr(0, end + 4));
      buffer.consume(end + 4);
      return text;
    }
    boost::system::error_code ec;
    const std::size_t n = state_->socket.read_some(buffer.prepare(1024), ec);
    if (ec) return {};
    buffer.commit(n);
  }
}

// Bytes still buffered mean the server sent more, so the connection is not closed; otherwise one
// blocking read decides, and only end of stream or a reset counts as closed.
bool RawConnection::closed_by_server() {
  if (state_->buffer.size() > 0) return false;
  char byte;
  boost::system::error_code ec;
  const std::size_t n = state_->socket.read_some(asio::buffer(&byte, 1), ec);
  return n == 0 && (ec == asio::error::eof || ec == asio::error::connection_reset);
}

void RawConnection::shutdown_write() {
  boost::system::error_code ec;
  state_->socket.shutdown(tcp::socket::shutdown_send, ec);
}

Response raw_exchange(std::uint16_t port, std::string_view bytes, bool head_request) {
  RawConnection connection(port);
  connection.send(bytes);
  return connection.read(head_request);
}

namespace {

struct Collected {
  Response* response;
  const CurlRequest* request;
  bool stopped = false;
};

// Returning 0 makes curl abort the transfer; stopped marks that abort as asked for, so curl_fetch
// reports no error for it.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& collected = *static_cast<Collected*>(user);
  const std::string_view piece(data, size * count);
  if (collected.request->on_data && !collected.request->on_data(piece)) {
    collected.stopped = true;
    return 0;
  }
  collected.response->body.append(piece);
  return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& response = *static_cast<Collected*>(user)->response;
  std::string_view line(data, size * count);
  // Each answer, including an interim 100, starts with a status line, so clearing here keeps only
  // the final answer's fields; lines without a colon, such as the blank end line, are skipped.
  if (line.starts_with("HTTP/")) {
    response.headers.clear();
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  const std::string_view value =
      platform::trim_bytes(line.substr(colon + 1), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  response.headers.emplace_back(ascii_lower(line.substr(0, colon)), std::string(value));
  return size * count;
}

}  // namespace

Response curl_fetch(std::uint16_t port, const std::string& target, const CurlRequest& request) {
  Response response;
  Collected collected{&response, &request};
  CURL* curl = curl_easy_init();
  const std::string url = "http://" + request.host + ":" + std::to_string(port) + target;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_slist* resolve = nullptr;
  if (request.host != "127.0.0.1") {
    resolve = curl_slist_append(resolve, (request.host + ":" + std::to_string(port) + ":127.0.0.1").c_str());
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  }
  // Keeps proxy settings from the environment from routing test traffic elsewhere.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                   request.http2 ? CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE : CURL_HTTP_VERSION_1_1);
  // NOBODY makes curl send HEAD and not wait for the body the length announces.
  if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (!request.body.empty()) {
    // The size is given explicitly so a body holding NUL bytes goes whole; the data is read from
    // request.body, which lives for the whole call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_slist* headers = nullptr;
  for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
  // An empty Expect field stops curl adding Expect: 100-continue to large bodies, so uploads are
  // sent at once.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.path_as_is) curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &collected);
  // A server that never answers fails the fetch with a timeout error after 30 seconds instead of
  // hanging the test.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  const CURLcode code = curl_easy_perform(curl);
  // The status stays 0 when no answer came, as the throwing-forwarder test expects.
  if (code != CURLE_OK && !collected.stopped) response.error = curl_easy_strerror(code);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  curl_slist_free_all(headers);
  curl_slist_free_all(resolve);
  curl_easy_cleanup(curl);
  return response;
}

}  // namespace nesk::proxy::test
