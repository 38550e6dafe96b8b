/*
 * Finds the start page that notification addresses are relative to, and resolves such an address
 * under the window policy's rules.
 */
#include "bridge/page_url.hpp"

#include <algorithm>

#include "windows/url_policy.hpp"

namespace quorbit::bridge {

std::optional<url::Url> main_window_url(const shell::AppConfig& config) {
  const auto main = std::find_if(config.windows.begin(), config.windows.end(),
                                 [](const auto& window) { return window.label == "main"; });
  if (main == config.windows.end() || main->url.kind != shell::WindowUrl::Kind::remote) {
    return std::nullopt;
  }
  return url::parse(main->url.value);
}

std::optional<url::Url> resolve_page_url(const url::Url& main_url, std::string_view text,
                                         const shell::HostSettings& hosts) {
  auto page = url::parse(text, &main_url);
  // The checks run on the resolved URL because an absolute address ignores the base and could name
  // any host.
  if (!page || !windows::is_qrb_url(*page, hosts) || !windows::allows_in_place(*page, hosts)) {
    return std::nullopt;
  }
  return page;
}

}  // namespace quorbit::bridge
