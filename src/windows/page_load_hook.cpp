/*
 * Injects the chat script into admin pages once they finish loading. It passes over other load
 * events, unparsable URLs, schemes other than https and foreign hosts. No record is kept, so each
 * finished load injects again.
 */
#include "windows/page_load_hook.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"
#include "url/url.hpp"
#include "windows/url_policy.hpp"

namespace quorbit::windows {

// Without extern, a namespace-scope const would have internal linkage.
extern const std::string_view chat_inject_js;

void page_load_hook(shell::App& app, const shell::WindowPtr& window, std::string_view url,
                    shell::PageLoad event) {
  if (event != shell::PageLoad::finished) {
    return;
  }
  const auto page = url::parse(url);
  if (!page || page->scheme() != "https") {
    return;
  }
  const auto host = page->host();
  if (!host || !is_qrb_host(*host, app.config().hosts)) {
    return;
  }
  log_line("did-finish-load, injecting chat notifications");
  if (auto started = window->evaluate_script(std::string(chat_inject_js)); !started) {
    log_error(fmt::format("chat injection failed: {}", started.error().message));
  }
}

}  // namespace quorbit::windows
