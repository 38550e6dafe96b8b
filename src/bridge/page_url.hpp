#pragma once

#include <optional>
#include <string_view>

#include "shell/app_config.hpp"
#include "url/url.hpp"

namespace quorbit::bridge {

// The declared start page of the main window, when it is a remote page; never stops the program.
std::optional<url::Url> main_window_url(const shell::AppConfig& config);

// A notification's page, relative to the start page, accepted only when it is an https page of
// the admin domain that may load in place.
std::optional<url::Url> resolve_page_url(const url::Url& main_url, std::string_view text,
                                         const shell::HostSettings& hosts);

}  // namespace quorbit::bridge
