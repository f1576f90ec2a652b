/*
 * Walks a directory recursively, reads every regular file whole into memory, and pairs each with
 * its slash-separated path below the root. The final sort makes the result independent of the
 * order in which the file system lists entries.
 */
#include "config/bundler/source_tree.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace nesk::config {
namespace {

Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot open " + path.string());
  std::vector<std::uint8_t> bytes;
  char buffer[1 << 16];
  // The loop also runs for the final partial block: read() fails at end of file but gcount() still
  // holds the bytes it got.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buffer, buffer + in.gcount());
  }
  if (in.bad()) return make_error("cannot read " + path.string());
  return bytes;
}

}  // namespace

Result<std::vector<SourceFile>> read_source_tree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // status() reports failure through ec instead of throwing, so a root whose status cannot be
  // found counts as absent.
  const fs::file_status root_status = fs::status(root, ec);
  if (!fs::exists(root_status)) return std::vector<SourceFile>{};
  if (!fs::is_directory(root_status)) return make_error(root.string() + " is not a directory");

  std::vector<SourceFile> files;
  fs::recursive_directory_iterator it(root, ec), end;
  // An iteration error ends the loop and is reported after it.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;  // a dangling link is skipped, not a failure
    if (!it->is_regular_file(type_error)) continue;
    auto bytes = read_file(it->path());
    if (!bytes) return bytes.error();
    // Example: root /ui and file /ui/img/a.png give the key "/img/a.png".
    files.push_back({"/" + it->path().lexically_relative(root).generic_string(),
                     std::move(bytes).value()});
  }
  if (ec) return make_error("cannot list " + root.string() + ": " + ec.message());

  // Keys compare byte by byte, so upper case sorts before lower case.
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.key < b.key; });
  return files;
}

}  // namespace nesk::config
