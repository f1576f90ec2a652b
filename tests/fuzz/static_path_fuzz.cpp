// The static-file rules: the path decoding, the routing by path, the absolute request form, and
// the static-file service itself over a UI directory that sits beside a secret file and holds
// links pointing out of it. Whatever the target, a file served is one of the UI directory's own.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_check.h"
#include "proxy/route.h"
#include "proxy/static_files.h"
#include "proxy/static_path.h"

namespace {

namespace fs = std::filesystem;
using nesk::proxy::IncomingRequest;

// Files are identified by device and inode rather than by path, so a served file can be matched
// through its open descriptor however the target spelled its way to it.
struct Fixture {
  fs::path base;  // holds `ui` and the secret beside it
  fs::path ui;
  std::set<std::pair<dev_t, ino_t>> servable;  // the regular files inside `ui`
};

void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// The three links lead out of `ui`: one relative, one absolute, and one to the parent directory.
// `lstat` does not follow links, so a link is never counted as a regular file and the secret's
// inode never enters `servable`.
Fixture make_fixture() {
  std::string pattern = (fs::temp_directory_path() / "nesk-fuzz-static-XXXXXX").string();
  NESK_FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
  Fixture f;
  f.base = pattern;
  f.ui = f.base / "ui";
  write_file(f.base / "secret.txt", "secret");
  write_file(f.ui / "index.html", "index");
  write_file(f.ui / "app.js", "app");
  write_file(f.ui / "a b.css", "css");
  write_file(f.ui / "sub" / "index.html", "sub");
  write_file(f.ui / "sub" / "deep" / "x.json", "{}");
  fs::create_symlink("../secret.txt", f.ui / "out");
  fs::create_symlink(f.base / "secret.txt", f.ui / "absolute-out");
  fs::create_directory_symlink("..", f.ui / "parent");
  // By default the recursive iterator does not descend through directory symlinks, so `parent` is
  // not walked and the secret stays out of the set.
  for (const auto& entry : fs::recursive_directory_iterator(f.ui)) {
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) f.servable.emplace(st.st_dev, st.st_ino);
  }
  return f;
}

// Built once, on the first call. The exit hook calls `fixture()` again, which by then only returns
// the finished object, and removes the whole base directory.
const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture made = make_fixture();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(fixture().base, ec);
    });
    return made;
  }();
  return f;
}

// A decoded path must be relative, with no empty, `.` or `..` segment. For "a/b" (size 3) the loop
// takes "a" (0..1), then "b" (2..3), and stops when `start` reaches 4; "a//b" yields an empty
// segment and fails.
void check_decoded(std::string_view target) {
  const auto path = nesk::proxy::decode_static_path(target);
  if (!path) return;
  const std::string& rel = path->relative;
  NESK_FUZZ_CHECK(rel.find('\0') == std::string::npos);
  NESK_FUZZ_CHECK(rel.find('\\') == std::string::npos);
  NESK_FUZZ_CHECK(rel.empty() || (rel.front() != '/' && rel.back() != '/'));
  std::size_t start = 0;
  while (!rel.empty() && start <= rel.size()) {
    const std::size_t end = std::min(rel.find('/', start), rel.size());
    const std::string_view segment(rel.data() + start, end - start);
    NESK_FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..");
    start = end + 1;
  }
}

void check_absolute_form(std::string_view target) {
  const auto absolute = nesk::proxy::split_absolute_form(target);
  if (!absolute) return;
  NESK_FUZZ_CHECK(!absolute->origin_form.empty() && absolute->origin_form.front() == '/');
  NESK_FUZZ_CHECK(absolute->authority.find_first_of("/?") == std::string_view::npos);
}

// Both methods must agree with the rules. An answer without a file is skipped. For one with a
// file, `fstat` on its descriptor checks that the opened file is one of `servable` and that the
// announced size is its real size.
void check_served(std::string_view target) {
  const nesk::proxy::StaticFiles files(fixture().ui);
  for (const char* method : {"GET", "HEAD"}) {
    const auto answer = files.answer(IncomingRequest{method, std::string(target), {}});
    if (!answer.file) continue;
    NESK_FUZZ_CHECK(answer.status == 200);
    struct stat st {};
    NESK_FUZZ_CHECK(::fstat(answer.file->fd.get(), &st) == 0);
    NESK_FUZZ_CHECK(fixture().servable.count({st.st_dev, st.st_ino}) == 1);
    NESK_FUZZ_CHECK(answer.file->size == static_cast<std::uint64_t>(st.st_size));
  }
}

}  // namespace

// `route_for` is called so that every input reaches it; its result is not checked here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  (void)nesk::proxy::route_for(target);
  check_decoded(target);
  check_absolute_form(target);
  check_served(target);
  return 0;
}
