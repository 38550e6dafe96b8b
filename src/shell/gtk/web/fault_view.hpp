#pragma once

#include <webkit2/webkit2.h>

#include "shell/web/fault_page.hpp"

namespace quorbit::shell::gtk {

// Shows the program's own page in the view. It stands in about:blank, not at the address it
// stands for, so the page scripts and the command bridge, which go by address, never treat it as
// an admin page.
void show_fault_page(WebKitWebView* view, const FaultPage& page);

}  // namespace quorbit::shell::gtk
