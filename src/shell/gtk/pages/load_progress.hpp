#pragma once

#include <webkit2/webkit2.h>

namespace quorbit::shell::gtk {

// Puts a thin bar along the top edge of the view that follows the view's estimated load progress
// while a page loads, so a slow or hanging load shows as one, not as a blank window. The view
// must already sit in its container; it is wrapped in an overlay in the same place.
void add_load_progress(WebKitWebView* view);

}  // namespace quorbit::shell::gtk
