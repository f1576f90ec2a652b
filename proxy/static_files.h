#pragma once
// The static-file service over the UI directory: GET and HEAD only, a directory's index.html for a
// path ending in "/", 307 to add the "/" to a directory named without it, 404 with an empty body
// for everything else that is not there. A file that is there but cannot be opened answers 500
// (503 while descriptors or memory are short). No fallback, no extension added, nothing outside
// the directory.

#include <filesystem>
#include <string>

#include "proxy/exchange.h"
#include "proxy/local_answer.h"

namespace nesk::proxy {

class StaticFiles {
 public:
  // A relative `ui_dir` is resolved against the current working directory at every request.
  explicit StaticFiles(const std::filesystem::path& ui_dir);

  LocalAnswer answer(const IncomingRequest& request) const;

 private:
  std::string root_;
};

}  // namespace nesk::proxy
