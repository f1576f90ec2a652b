#pragma once
// Collects an answer's status and header fields from the lines curl hands over one at a time.

#include <string_view>

#include "proxy/exchange.h"

namespace nesk::proxy::forward {

class ResponseHead {
 public:
  // Takes one line with its line end. Returns true when the line ends a header block; a status
  // line starts a new block (an interim 1xx answer, or the answer of the next request).
  bool add_line(std::string_view line);

  int status() const { return status_; }
  const HeaderList& fields() const { return fields_; }
  HeaderList take_fields() { return std::move(fields_); }
  // The first value of the field `name`, or an empty text.
  std::string_view field(std::string_view name) const;

 private:
  int status_ = 0;
  HeaderList fields_;
};

}  // namespace nesk::proxy::forward
