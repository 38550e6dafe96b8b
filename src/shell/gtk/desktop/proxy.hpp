#pragma once

#include <optional>
#include <string>

namespace quorbit::shell::gtk {

// The first proxy GIO's resolver (the desktop's proxy settings) gives for the URL in a form
// libcurl understands; nothing for a direct connection or when the settings cannot be read.
std::optional<std::string> proxy_for(const std::string& url);

}  // namespace quorbit::shell::gtk
