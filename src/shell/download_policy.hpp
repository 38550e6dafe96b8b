#pragma once

#include <string>
#include <string_view>

#include "shell/app_config.hpp"

namespace quorbit::shell {

// Whether a page may save files: only admin pages over https (and the blob: documents they make),
// so an outside page shown in a popup cannot drop files into the user's download folder.
bool accepts_download(std::string_view page_uri, const HostSettings& hosts);

// The server's or page's suggested name made safe to create in the download folder: no folder
// parts, no leading dot (no hidden files, no "..") and no control characters, short enough that
// the name of the partial file (".wkdownload" added) fits in 255 bytes, with its extension kept;
// "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// The name to try at the given attempt: the name itself first, then "export (2).csv",
// "export (3).csv" and so on.
std::string numbered_download_name(std::string_view name, int attempt);

}  // namespace quorbit::shell
