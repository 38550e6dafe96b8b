#pragma once

#include <string_view>

namespace quorbit::shell {

// Whether a download may go ahead: only from the admin domain (https on the domain or one of its
// subdomains), or a blob the admin made, or inline data that an admin page offers. Anything else
// (an outside site in a popup, a frame) is refused until downloads are a feature of their own.
bool download_allowed(std::string_view download_url, std::string_view page_url,
                      std::string_view admin_domain);

}  // namespace quorbit::shell
