#pragma once
// Where the window may go. It shows the pages of its own origins and of the app's own scheme; an
// address of any other web origin belongs in the user's browser; every other scheme goes nowhere.

#include <span>
#include <string>
#include <string_view>

#include "platform/app/permissions.h"

namespace nesk::platform::gtk {

// The pages the window shows: exact origins (scheme, host and port) and the app's own scheme.
struct WindowPages {
  std::span<const RemoteOrigin> origins;
  std::string local_scheme;
};

// What asked. WebKit does not say which frame a navigation is for, so only what the user asked for
// goes to the browser; a frame, a script or a redirect that would go elsewhere on its own goes
// nowhere, and so cannot open browser windows either.
enum class NavigationStep {
  new_window,        // a link or script asked for a new window
  user_navigation,   // a link followed or a form sent by the user, in the page or one of its frames
  other_navigation,  // any other navigation of the page or one of its frames
};

enum class NavigationVerdict {
  load,             // go on; a new window's address is loaded in this window instead
  open_in_browser,  // hand the address to the user's default browser and stay
  refuse,           // stay and do nothing
};

NavigationVerdict judge_navigation(const WindowPages& pages, std::string_view uri, NavigationStep step);

}  // namespace nesk::platform::gtk
