/*
 * Answers GET and HEAD from the UI directory. decode_static_path turns the target into a relative
 * path, open_beneath opens it under a descriptor of the directory, and fstat then picks one
 * outcome: a redirect, a directory's index.html, a 404 or the file itself. Validators come from
 * the same stat: an entity tag built from modification time and size, and a last-modified date; a
 * matching If-None-Match or If-Modified-Since gives a 304 with no body. Open failures become 404,
 * 503 or 500 by errno. The open descriptor is handed to the answer as its body, so no file bytes
 * are read here.
 */
#include "proxy/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/core/os_error.h"
#include "platform/core/trim.h"
#include "proxy/content_types.h"
#include "proxy/header_util.h"
#include "proxy/http_date.h"
#include "proxy/open_beneath.h"
#include "proxy/route.h"
#include "proxy/static_path.h"

namespace nesk::proxy {
namespace {

// A quoted pair of hex numbers: modification time in nanoseconds, then size. For example, an mtime
// of 1 s + 5 ns and a size of 255 give "3b9aca05-ff" in quotes. A change to either gives a new
// tag. The longest form is 35 characters with the quotes, so 48 bytes is enough.
std::string entity_tag(const struct stat& st) {
  char buffer[48];
  const int n = std::snprintf(buffer, sizeof buffer, "\"%" PRIx64 "-%" PRIx64 "\"",
                              static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u +
                                  static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                              static_cast<std::uint64_t>(st.st_size));
  return std::string(buffer, static_cast<std::size_t>(n));
}

// If-None-Match uses the weak comparison: "W/" prefixes do not matter.
bool tag_listed(std::string_view list, std::string_view tag) {
  // Each comma-separated item is trimmed before it is compared. A present but blank header matches
  // nothing, so the full answer is sent.
  while (!list.empty()) {
    const auto comma = list.find(',');
    std::string_view item = platform::trim_blanks(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (item == "*") return true;
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == tag) return true;
  }
  return false;
}

bool not_modified(const IncomingRequest& request, const struct stat& st, std::string_view tag) {
  // When If-None-Match is present it decides alone, and If-Modified-Since is not looked at.
  if (const auto list = find_header(request.headers, "if-none-match")) return tag_listed(*list, tag);
  if (const auto since = find_header(request.headers, "if-modified-since")) {
    const auto time = parse_http_date(platform::trim_blanks(*since));
    // Only whole seconds are compared. A file changed at 10.5 s counts as unmodified against a
    // date of 10 s. A date that cannot be parsed sends the file.
    return time && st.st_mtim.tv_sec <= *time;
  }
  return false;
}

LocalAnswer not_found() { return empty_answer(404); }

// A file that is not there, or not to be shown (outside the directory, through a link that leaves
// it, not a file), is not found. Any other failure is the server's, and the page must not take it
// for a missing page: short of descriptors or memory for now (503), refused or broken (500).
LocalAnswer cannot_open(std::string_view name, int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case EXDEV:
    case ENAMETOOLONG:
    case ENXIO:
      return not_found();
    case EMFILE:
    case ENFILE:
    case ENOMEM:
      return plain_text_answer(503, "cannot open " + std::string(name) + ": " + platform::os_error_text(error));
    default:
      return plain_text_answer(500, "cannot open " + std::string(name) + ": " + platform::os_error_text(error));
  }
}

}  // namespace

// With "." / ui_dir a relative directory stays relative. An absolute ui_dir replaces the "." under
// std::filesystem's operator/.
StaticFiles::StaticFiles(const std::filesystem::path& ui_dir)
    : root_((std::filesystem::path(".") / ui_dir).string()) {}

LocalAnswer StaticFiles::answer(const IncomingRequest& request) const {
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") return empty_answer(405, {{"allow", "GET,HEAD"}});

  const auto path = decode_static_path(request.target);
  if (!path) return not_found();

  // The directory is opened again for each request, so a directory that is replaced while the
  // server runs is found again. O_PATH gives a handle that is only used to resolve paths beneath
  // it.
  const UniqueFd root(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root) return cannot_open("the UI directory", errno);

  // The root itself is opened as "." beneath the directory handle. Its failures are reported as
  // the UI directory's.
  std::string relative = path->relative.empty() ? std::string(".") : path->relative;
  UniqueFd fd = open_beneath(root.get(), relative.c_str());
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return cannot_open(path->relative.empty() ? "the UI directory" : relative, errno);

  std::string_view name = relative;
  // A directory named without a trailing "/" gets a 307. The "/" is added after the path and
  // before the rest of the target, so "/docs?x=1" becomes "/docs/?x=1".
  if (S_ISDIR(st.st_mode)) {
    if (!path->directory) {
      const std::string_view raw_path = target_path(request.target);
      std::string location(raw_path);
      location += '/';
      location += request.target.substr(raw_path.size());
      return empty_answer(307, {{"location", std::move(location)}});
    }
    // The directory's index.html. When it is missing, cannot_open turns ENOENT into a 404.
    relative = path->relative.empty() ? std::string("index.html") : path->relative + "/index.html";
    fd = open_beneath(root.get(), relative.c_str());
    if (!fd || ::fstat(fd.get(), &st) != 0) return cannot_open(relative, errno);
    name = relative;
  } else if (path->directory) {
    // A trailing "/" on something that is not a directory is a 404.
    return not_found();
  }
  // Anything other than a regular file (device, socket, pipe) is a 404 as well.
  if (!S_ISREG(st.st_mode)) return not_found();

  LocalAnswer answer;
  std::string tag = entity_tag(st);
  answer.headers.reserve(5);
  answer.headers.emplace_back("cache-control", "no-cache");
  answer.headers.emplace_back("last-modified", format_http_date(st.st_mtim.tv_sec));
  // The 304 keeps cache-control, last-modified and etag, but carries no content headers.
  if (not_modified(request, st, tag)) {
    answer.status = 304;
    answer.headers.emplace_back("etag", std::move(tag));
    return answer;
  }
  answer.headers.emplace_back("etag", std::move(tag));
  answer.headers.emplace_back("content-type", content_type_for(name));
  answer.headers.emplace_back("content-length", std::to_string(st.st_size));
  // HEAD gets the same content-length but no body. The descriptor then closes when this function
  // returns.
  if (!head) answer.file = FileBody{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
  return answer;
}

}  // namespace nesk::proxy
