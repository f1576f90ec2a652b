/*
 * Builds the server's own answers, each of which sets Content-Length itself: the text's byte
 * count, or "0" appended after the caller's fields.
 */
#include "proxy/local_answer.h"

namespace nesk::proxy {

LocalAnswer plain_text_answer(int status, std::string text) {
  LocalAnswer answer;
  answer.status = status;
  answer.headers.emplace_back("content-type", PLAIN_TEXT);
  answer.headers.emplace_back("content-length", std::to_string(text.size()));
  answer.body = std::move(text);
  return answer;
}

LocalAnswer empty_answer(int status, HeaderList headers) {
  LocalAnswer answer;
  answer.status = status;
  answer.headers = std::move(headers);
  answer.headers.emplace_back("content-length", "0");
  return answer;
}

}  // namespace nesk::proxy
