/*
 * Decides each navigation by the parsed origin of its address. The app's scheme and the window's
 * exact origins load, and other http(s) addresses open in the browser unless the step is
 * other_navigation. Of the rest, only blank frames and blobs of an own origin load; new windows
 * and unparsable addresses are refused.
 */
#include "platform/gtk/navigation_policy.h"

#include <optional>

#include "platform/app/page_origin.h"

namespace nesk::platform::gtk {
namespace {

bool is_own_origin(const WindowPages& pages, const PageOrigin& origin) {
  // An address carrying userinfo never counts as an own origin, even when its scheme, host and
  // port match.
  if (origin.has_userinfo) return false;
  for (const RemoteOrigin& own : pages.origins) {
    if (origin.scheme == own.scheme && origin.host == own.host && origin.port == own.port) return true;
  }
  return false;
}

bool is_web(const PageOrigin& origin) {
  return (origin.scheme == "http" || origin.scheme == "https") && !origin.host.empty();
}

}  // namespace

NavigationVerdict judge_navigation(const WindowPages& pages, std::string_view uri, NavigationStep step) {
  const std::optional<PageOrigin> origin = parse_page_origin(uri);
  if (!origin) return NavigationVerdict::refuse;
  if (origin->scheme == pages.local_scheme || is_own_origin(pages, *origin)) return NavigationVerdict::load;

  if (is_web(*origin)) {
    return step == NavigationStep::other_navigation ? NavigationVerdict::refuse : NavigationVerdict::open_in_browser;
  }
  if (step == NavigationStep::new_window) return NavigationVerdict::refuse;
  // Empty frames, and files the page itself made and offers for download.
  if (uri == "about:blank" || uri == "about:srcdoc") return NavigationVerdict::load;
  if (origin->scheme == "blob") {
    const std::optional<PageOrigin> inner = parse_page_origin(uri.substr(5));
    if (inner && is_own_origin(pages, *inner)) return NavigationVerdict::load;
  }
  return NavigationVerdict::refuse;
}

}  // namespace nesk::platform::gtk
