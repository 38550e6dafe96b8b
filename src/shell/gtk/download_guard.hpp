#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace quorbit::shell::gtk {

// Cancels every download of the context that does not come from the admin domain, before it
// writes anything, with a line on standard error.
void refuse_outside_downloads(WebKitWebContext* context, const std::string& admin_domain);

}  // namespace quorbit::shell::gtk
