/*
 * Sorts a popup's address by its scheme into loading, handing over or dropping, and builds the
 * title that tells the user where the page comes from.
 */
#include "shell/windows/popup_policy.hpp"

#include <fmt/format.h>

namespace quorbit::shell {

PopupNavigation popup_navigation_policy(const url::Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme == "https") {
    return url.host() ? PopupNavigation::load : PopupNavigation::drop;
  }
  if (scheme == "about") {
    const std::string_view path = url.path();
    return path == "blank" || path == "srcdoc" ? PopupNavigation::load : PopupNavigation::drop;
  }
  if (scheme == "http" || scheme == "mailto" || scheme == "tel" || scheme == "sms") {
    return PopupNavigation::hand_over;
  }
  return PopupNavigation::drop;
}

std::string popup_title(std::string_view url, std::string_view page_title, bool secure) {
  const auto parsed = url::parse(url);
  // An address that does not parse or has no host is shown whole instead.
  std::string place = parsed && parsed->host() ? std::string(*parsed->host()) : std::string(url);
  place = secure ? fmt::format("🔒 {}", place) : fmt::format("{} (not secure)", place);
  // An about: page has no connection to judge, so its bare address replaces the padlock or the
  // warning.
  if (parsed && parsed->scheme() == "about") {
    place = std::string(url);
  }
  return page_title.empty() ? place : fmt::format("{} — {}", place, page_title);
}

}  // namespace quorbit::shell
