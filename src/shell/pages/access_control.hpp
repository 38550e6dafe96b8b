#pragma once

#include <string_view>

#include "shell/app_config.hpp"

namespace quorbit::shell {

// Whether a glob pattern ('*' any run of characters, '?' one character) matches the whole text.
bool glob_matches(std::string_view pattern, std::string_view text);

// Whether a page may call the command: some rule for the command must match both the label of
// the calling window and the page's URL. Every command without such a rule is refused.
bool is_command_allowed(const AccessRules& rules, std::string_view command,
                        std::string_view window_label, std::string_view page_url);

}  // namespace quorbit::shell
