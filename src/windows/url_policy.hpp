#pragma once

#include <string_view>

#include "shell/app_config.hpp"
#include "url/url.hpp"

namespace quorbit::windows {

// Which addresses an admin window loads itself. Every function here is a pure function of the
// parsed URL and the channel's host settings; the window code carries the decision out.

// The admin domain itself, or any longer host ending in "." and the admin domain.
bool is_qrb_host(std::string_view host, const shell::HostSettings& hosts);

// https on the admin domain or one of its subdomains.
bool is_qrb_url(const url::Url& url, const shell::HostSettings& hosts);

// An embedded player: the video player host with any path, or a YouTube host under /embed/.
bool is_video_embed(std::string_view host, std::string_view path, const shell::HostSettings& hosts);

// Whether the URL may load inside an admin window: the admin, the sign-in provider, embedded
// players, blank and srcdoc documents, and blobs made by the admin.
bool allows_in_place(const url::Url& url, const shell::HostSettings& hosts);

// The schemes the desktop's default handlers receive: browsers, mail, phone and messages.
bool is_browser_scheme(std::string_view scheme);

enum class NavigationVerdict {
  load,             // load in place
  open_in_browser,  // cancel, and hand the URL to the desktop's default handler
  drop,             // cancel, and do nothing more
};

enum class NewWindowVerdict {
  open_admin_window,  // open a new admin window on the URL; the page gets no window itself
  popup,              // let the web view open a plain popup of its own
  open_in_browser,    // the page gets no window; the URL goes to the default handler
  drop,               // the page gets no window, and nothing more happens
};

NavigationVerdict navigation_policy(const url::Url& url, const shell::HostSettings& hosts);
NewWindowVerdict new_window_policy(const url::Url& url, const shell::HostSettings& hosts);

}  // namespace quorbit::windows
