/*
 * Connects the web view's navigation and new-window requests to the URL policy. Each handler
 * parses the requested text, asks the policy for a verdict, performs any side effect and returns
 * allow or refuse to the web view. Text that does not parse is refused.
 */
#include "windows/window_handlers.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"
#include "windows/url_policy.hpp"
#include "windows/window_opening.hpp"

namespace quorbit::windows {

void open_in_browser(shell::App& app, const url::Url& url, bool user_gesture) {
  if (!is_browser_scheme(url.scheme())) {
    return;
  }
  // The callback holds its own copy of the address, because it may run after `url` is gone.
  std::string href(url.href());
  app.open_with_default_handler(href, user_gesture, [href](const shell::Error& error) {
    log_error(fmt::format("could not open {} in the browser: {}", href, error.message));
  });
}

shell::WindowHandlers admin_window_handlers(shell::App& app) {
  shell::WindowHandlers handlers;
  // The handlers hold the app by reference, so it must outlive them. Host settings are read at
  // each request.
  handlers.navigation = [&app](std::string_view text, bool user_gesture) {
    const auto url = url::parse(text);
    if (!url) {
      return shell::NavigationDecision::cancel;
    }
    switch (navigation_policy(*url, app.config().hosts)) {
      case NavigationVerdict::load:
        return shell::NavigationDecision::allow;
      case NavigationVerdict::open_in_browser:
        // The page stays where it is whether or not the launch succeeds; a failure is just logged.
        open_in_browser(app, *url, user_gesture);
        return shell::NavigationDecision::cancel;
      case NavigationVerdict::drop:
        break;
    }
    return shell::NavigationDecision::cancel;
  };
  handlers.new_window = [&app](std::string_view text, bool user_gesture) {
    const auto url = url::parse(text);
    if (!url) {
      return shell::NewWindowDecision::deny;
    }
    switch (new_window_policy(*url, app.config().hosts)) {
      case NewWindowVerdict::open_admin_window:
        open_window(app, std::string(url->href()));
        // Denied because open_window makes a separate window; allowing the request as well would
        // give the page a second one.
        return shell::NewWindowDecision::deny;
      case NewWindowVerdict::popup:
        return shell::NewWindowDecision::allow;
      case NewWindowVerdict::open_in_browser:
        open_in_browser(app, *url, user_gesture);
        return shell::NewWindowDecision::deny;
      case NewWindowVerdict::drop:
        break;
    }
    return shell::NewWindowDecision::deny;
  };
  return handlers;
}

}  // namespace quorbit::windows
