/*
 * Decides what happens to a URL that an admin window wants to visit or open. Both policies ask
 * allows_in_place first or second, and send what it refuses to outside(), which picks between the
 * desktop's default handler and dropping. Hosts are compared exactly as given, so callers pass the
 * serialized host of a parsed URL.
 */
#include "windows/url_policy.hpp"

#include <algorithm>

namespace quorbit::windows {
namespace {

constexpr std::string_view embed_prefix = "/embed/";

// Where the navigation goes when it may not load in place.
NavigationVerdict outside(const url::Url& url) {
  return is_browser_scheme(url.scheme()) ? NavigationVerdict::open_in_browser
                                         : NavigationVerdict::drop;
}

}  // namespace

bool is_qrb_host(std::string_view host, const shell::HostSettings& hosts) {
  const std::string_view domain = hosts.admin_domain;
  if (host == domain) {
    return true;
  }
  // The dot must sit just before the domain. With "example.com", "a.example.com" has it at index 1
  // and passes, while "badexample.com" has 'd' at index 2 and fails. The size test keeps that
  // index in range and refuses a bare ".example.com".
  return host.size() > domain.size() + 1 && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool is_qrb_url(const url::Url& url, const shell::HostSettings& hosts) {
  const auto host = url.host();
  return url.scheme() == "https" && host && is_qrb_host(*host, hosts);
}

bool is_video_embed(std::string_view host, std::string_view path,
                    const shell::HostSettings& hosts) {
  if (host == hosts.video_player_host) {
    return true;
  }
  const bool embed_host = std::find(hosts.video_embed_hosts.begin(), hosts.video_embed_hosts.end(),
                                    host) != hosts.video_embed_hosts.end();
  return embed_host && path.starts_with(embed_prefix);
}

bool allows_in_place(const url::Url& url, const shell::HostSettings& hosts) {
  const std::string_view scheme = url.scheme();
  if (scheme == "blob") {
    // A blob URL's path is the URL of the document that made it; only the admin's own count.
    const auto inner = url::parse(url.path());
    return inner && is_qrb_url(*inner, hosts);
  }
  if (scheme == "about") {
    return url.path() == "blank" || url.path() == "srcdoc";
  }
  if (scheme != "https") {
    return false;
  }
  const auto host = url.host();
  // Without this, an empty host would equal any host setting that is itself empty.
  if (!host || host->empty()) {
    return false;
  }
  if (is_qrb_host(*host, hosts) || *host == hosts.sign_in_host) {
    return true;
  }
  return is_video_embed(*host, url.path(), hosts);
}

bool is_browser_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" ||
         scheme == "sms";
}

NavigationVerdict navigation_policy(const url::Url& url, const shell::HostSettings& hosts) {
  return allows_in_place(url, hosts) ? NavigationVerdict::load : outside(url);
}

NewWindowVerdict new_window_policy(const url::Url& url, const shell::HostSettings& hosts) {
  // This test must come first: allows_in_place accepts admin URLs too and would turn them into
  // popups. A blob made by the admin is not https itself, so it falls through to popup.
  if (is_qrb_url(url, hosts)) {
    return NewWindowVerdict::open_admin_window;
  }
  if (allows_in_place(url, hosts)) {
    return NewWindowVerdict::popup;
  }
  return outside(url) == NavigationVerdict::open_in_browser ? NewWindowVerdict::open_in_browser
                                                            : NewWindowVerdict::drop;
}

}  // namespace quorbit::windows
