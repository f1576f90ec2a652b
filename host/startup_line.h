#pragma once
// The line the start-up prints on standard output, naming the upstream server and the UI directory.

#include <string>
#include <string_view>

namespace nesk::host {

// The URL with the password of its user information, if any, shown as "***":
// "http://user:secret@host/" gives "http://user:***@host/".
std::string redact_url_password(std::string_view url);

// "Nesk Rovov client → upstream <url>, ui <dir>" and a line end; the URL keeps its surrounding
// blanks, the directory is shown as text even when its bytes are not UTF-8.
std::string startup_line(std::string_view upstream, std::string_view ui_dir);

}  // namespace nesk::host
