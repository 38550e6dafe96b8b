#pragma once

#include <string_view>

#include "shell/app.hpp"

namespace quorbit::windows {

// Once an admin page has finished loading, starts its push subscription (the chat-inject script)
// without waiting for the script's result.
void page_load_hook(shell::App& app, const shell::WindowPtr& window, std::string_view url,
                    shell::PageLoad event);

}  // namespace quorbit::windows
