#pragma once
// Parses one HTTP/1.x request with Beast: the head into an IncomingRequest, then, on demand, the
// body into a string. It refuses heads whose body framing could be read two ways.

#include <boost/beast/http/basic_parser.hpp>

#include <cstddef>
#include <optional>
#include <string>

#include "proxy/exchange.h"

namespace nesk::proxy {

class Http1RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  using error_code = boost::system::error_code;

  IncomingRequest request;
  int version = 11;
  bool expect_continue = false;
  std::optional<std::string> host;  // the single Host field, if there is exactly one

  // Where body bytes go while the body is read; past `limit` the parse fails with body_limit.
  void collect_body(std::string* sink, std::size_t limit) {
    body_ = sink;
    body_limit_ = limit;
  }

 private:
  void on_request_impl(boost::beast::http::verb, boost::beast::string_view method,
                       boost::beast::string_view target, int version, error_code& ec) override;
  void on_response_impl(int, boost::beast::string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field, boost::beast::string_view name,
                     boost::beast::string_view value, error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(boost::beast::string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body,
                                 error_code& ec) override;
  void on_finish_impl(error_code&) override {}

  unsigned content_length_fields_ = 0;
  unsigned transfer_encoding_fields_ = 0;
  unsigned host_fields_ = 0;
  bool bad_content_length_ = false;
  bool transfer_encoding_chunked_ = false;
  std::string* body_ = nullptr;
  std::size_t body_limit_ = 0;
};

}  // namespace nesk::proxy
