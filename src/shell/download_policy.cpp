/*
 * Settles whether a download may be saved by picking the address that answers for it and requiring
 * https on the admin domain.
 */
#include "shell/download_policy.hpp"

#include "url/url.hpp"

namespace quorbit::shell {
namespace {

bool on_admin_domain(std::string_view text, std::string_view admin_domain) {
  const auto url = url::parse(text);
  if (!url || url->scheme() != "https" || !url->host()) {
    return false;
  }
  const std::string_view host = *url->host();
  // The dot test parts subdomains from lookalikes: for example.com, a.example.com passes and
  // badexample.com fails.
  return host == admin_domain ||
         (host.size() > admin_domain.size() + 1 && host.ends_with(admin_domain) &&
          host[host.size() - admin_domain.size() - 1] == '.');
}

}  // namespace

bool download_allowed(std::string_view download_url, std::string_view page_url,
                      std::string_view admin_domain) {
  const auto url = url::parse(download_url);
  if (!url) {
    return false;
  }
  if (url->scheme() == "blob") {
    // A blob URL's path is itself a URL naming its maker's origin.
    return on_admin_domain(url->path(), admin_domain);
  }
  if (url->scheme() == "data") {
    return on_admin_domain(page_url, admin_domain);
  }
  return on_admin_domain(download_url, admin_domain);
}

}  // namespace quorbit::shell
