#include "shell/gtk/desktop/proxy.hpp"

#include <gio/gio.h>

#include <array>
#include <memory>
#include <string_view>

namespace quorbit::shell::gtk {
namespace {

struct StrvDeleter {
  void operator()(gchar** strings) const { g_strfreev(strings); }
};

bool is_usable(std::string_view proxy) {
  static constexpr std::array<std::string_view, 5> schemes = {"http://", "https://", "socks4://",
                                                              "socks4a://", "socks5://"};
  for (const auto scheme : schemes) {
    if (proxy.starts_with(scheme)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> proxy_for(const std::string& url) {
  std::unique_ptr<gchar*, StrvDeleter> proxies(
      g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, nullptr));
  if (!proxies) {
    return std::nullopt;
  }
  // The list is in order of preference; "direct://" first means no proxy for this URL.
  for (gchar** proxy = proxies.get(); *proxy != nullptr; ++proxy) {
    const std::string_view text = *proxy;
    if (text == "direct://") {
      return std::nullopt;
    }
    if (is_usable(text)) {
      // libcurl's "socks5h" resolves the name at the proxy, as GIO's socks5 does.
      return text.starts_with("socks5://") ? "socks5h://" + std::string(text.substr(9))
                                           : std::string(text);
    }
  }
  return std::nullopt;
}

}  // namespace quorbit::shell::gtk
