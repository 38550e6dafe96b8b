#pragma once

#include <string>
#include <string_view>

namespace quorbit::bridge {

// "beta" when the identifier is at least five characters long and ends with ".beta", exactly.
bool is_beta_identifier(std::string_view identifier);

// The facts about the shell that admin pages see as QUORBIT_APP_CONFIG: a compact JSON object
// with its keys in byte order. online_url is always the declared start page of the admin.
std::string app_config_json(std::string_view identifier, std::string_view online_url);

}  // namespace quorbit::bridge
