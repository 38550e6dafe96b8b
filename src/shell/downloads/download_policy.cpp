#include "shell/downloads/download_policy.hpp"

#include <fmt/format.h>

#include "url/url.hpp"

namespace quorbit::shell {
namespace {

// WebKit writes a download to "<name>.wkdownload" and renames it once complete, so that name must
// fit the file system's 255 bytes too.
constexpr std::string_view partial_suffix = ".wkdownload";
constexpr std::size_t max_name_bytes = 255 - partial_suffix.size();

bool is_admin_https(const url::Url& url, const HostSettings& hosts) {
  if (url.scheme() != "https") {
    return false;
  }
  const auto host = url.host();
  if (!host || hosts.admin_domain.empty()) {
    return false;
  }
  const std::string_view domain = hosts.admin_domain;
  return *host == domain || (host->size() > domain.size() + 1 && host->ends_with(domain) &&
                             (*host)[host->size() - domain.size() - 1] == '.');
}

// An admin page over https, or a file such a page made (blob:https://host/...).
bool is_admin_document(std::string_view address, const HostSettings& hosts) {
  const auto parsed = url::parse(address);
  if (!parsed) {
    return false;
  }
  if (parsed->scheme() == "blob") {
    const auto inner = url::parse(parsed->path());
    return inner && is_admin_https(*inner, hosts);
  }
  return is_admin_https(*parsed, hosts);
}

// Where the extension starts: the last dot, unless that dot starts the name.
std::size_t extension_start(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// Cuts at a byte that does not continue a UTF-8 sequence, so no character is split.
std::string_view utf8_prefix(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) {
    return text;
  }
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) {
    --bytes;
  }
  return text.substr(0, bytes);
}

}  // namespace

DownloadVerdict download_verdict(const DownloadRequest& request, const HostSettings& hosts) {
  if (!is_admin_document(request.page, hosts)) {
    return {.accepted = false, .asker = std::string(request.page)};
  }
  if (request.destination.empty()) {
    // A download link is followed only to its own document's origin and a page-made file names
    // its maker's origin (blob:https://host/...), so the file's address names the asker.
    return {.accepted = is_admin_document(request.url, hosts), .asker = std::string(request.url)};
  }
  if (!request.referrer.empty()) {
    return {.accepted = is_admin_document(request.referrer, hosts),
            .asker = std::string(request.referrer)};
  }
  if (!request.origin.empty() && request.origin != "null") {
    return {.accepted = is_admin_document(request.origin, hosts),
            .asker = std::string(request.origin)};
  }
  // Without a referrer, only an asker of the file's own origin, or none at all (the program's own
  // load of the top page), is known to be the admin when the file's address is.
  const bool known_asker = request.site == "same-origin" ||
                           (request.site == "none" && request.destination == "document");
  return {.accepted = known_asker && is_admin_document(request.url, hosts),
          .asker = std::string(request.url)};
}

std::string safe_download_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested = suggested.substr(slash + 1);
  }
  std::string name;
  for (const char c : suggested) {
    const auto byte = static_cast<unsigned char>(c);
    name += byte < 0x20 || byte == 0x7F ? '_' : c;
  }
  const auto first = name.find_first_not_of(". \t");
  name = first == std::string::npos ? "" : name.substr(first);
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) {
    name.pop_back();
  }
  if (name.empty()) {
    return "download";
  }
  if (name.size() > max_name_bytes) {
    const std::string_view whole = name;
    std::string_view extension = whole.substr(extension_start(whole));
    if (extension.size() > 32) {
      extension = {};
    }
    name =
        std::string(utf8_prefix(whole, max_name_bytes - extension.size())) + std::string(extension);
  }
  return name;
}

std::string numbered_download_name(std::string_view name, int attempt) {
  if (attempt <= 1) {
    return std::string(name);
  }
  const std::string suffix = fmt::format(" ({})", attempt);
  std::size_t dot = extension_start(name);
  if (suffix.size() + (name.size() - dot) >= max_name_bytes) {
    dot = name.size();  // an extension that leaves no room is not kept apart
  }
  const std::size_t room = max_name_bytes - suffix.size() - (name.size() - dot);
  const std::string_view stem = utf8_prefix(name.substr(0, dot), room);
  return fmt::format("{}{}{}", stem, suffix, name.substr(dot));
}

}  // namespace quorbit::shell
