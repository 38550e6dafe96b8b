#pragma once

#include <string>
#include <string_view>

#include "url/url.hpp"

namespace quorbit::shell {

enum class PopupNavigation {
  load,       // https pages (a sign-in flow may pass through several hosts), about:blank, srcdoc
  hand_over,  // http and the other browser schemes: the desktop's default handler
  drop,       // every other scheme
};

// Where a popup (a window a page opened for a sign-in or a video) may go. It is never an admin
// window, but the user types passwords in it: nothing unencrypted loads there.
PopupNavigation popup_navigation_policy(const url::Url& url);

// The popup's title: its host, with a padlock when the connection is secure, and the page's own
// title after it, so the user always sees where the page comes from.
std::string popup_title(std::string_view url, std::string_view page_title, bool secure);

}  // namespace quorbit::shell
