#pragma once

#include "shell/app.hpp"
#include "url/url.hpp"

namespace quorbit::windows {

// The navigation and new-window handlers of an admin window: they apply the URL policy and carry
// its verdict out (a new admin window, the desktop's default handler, or nothing).
shell::WindowHandlers admin_window_handlers(shell::App& app);

// Hands a URL of a browser scheme to the desktop's default handler without waiting for it; any
// other scheme is dropped silently. A failure is logged once the launch has failed.
void open_in_browser(shell::App& app, const url::Url& url, bool user_gesture);

}  // namespace quorbit::windows
