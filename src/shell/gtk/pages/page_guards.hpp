#pragma once

#include <webkit2/webkit2.h>

namespace quorbit::shell::gtk {

// What any page of `view` (an admin window's or a popup's, its frames included) may not reach:
// every permission request (camera, microphone, location, device list, clipboard, pointer lock,
// media keys, notifications, storage access) is denied at once, so none waits for an answer; and
// the context menu offers no "Inspect Element": the inspector opens from the window's menu alone.
void guard_page(WebKitWebView* view);

}  // namespace quorbit::shell::gtk
