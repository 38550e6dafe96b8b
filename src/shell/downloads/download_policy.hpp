#pragma once

#include <string>
#include <string_view>

#include "shell/app_config.hpp"

namespace quorbit::shell {

// What is known of a download when it starts. One that a page's own `download` link or page-made
// file started never reached the network and carries no request headers; one that a navigation's
// answer turned into a download carries the fetch metadata and referrer of that navigation, which
// the engine sets and no page can forge.
struct DownloadRequest {
  std::string_view page;         // the top document of the window it started in
  std::string_view url;          // the file's address
  std::string_view destination;  // Sec-Fetch-Dest: "document" for the top frame, else a frame's
  std::string_view site;         // Sec-Fetch-Site: the asking document against the file's address
  std::string_view referrer;     // Referer
  std::string_view origin;       // Origin
};

struct DownloadVerdict {
  bool accepted = false;
  std::string asker;  // the page or frame that asked, as far as it is known, for the log
};

// A download is saved only when the window shows an admin page over https and the document that
// asked for the file is on the admin domain too, so that neither an outside page in a popup nor an
// outside frame inside an admin page (a sign-in or video frame) can drop files into the user's
// download folder, whichever way it starts the download. An asker that cannot be told is refused.
DownloadVerdict download_verdict(const DownloadRequest& request, const HostSettings& hosts);

// The server's or page's suggested name made safe to create in the download folder: no folder
// parts, no leading dot (no hidden files, no "..") and no control characters, short enough that
// the name of the partial file (".wkdownload" added) fits in 255 bytes, with its extension kept;
// "download" when nothing is left.
std::string safe_download_name(std::string_view suggested);

// The name to try at the given attempt: the name itself first, then "export (2).csv",
// "export (3).csv" and so on.
std::string numbered_download_name(std::string_view name, int attempt);

}  // namespace quorbit::shell
