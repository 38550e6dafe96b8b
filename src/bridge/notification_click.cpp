/*
 * Takes a clicked notification to its page. The address is read from the notification's extra data
 * and resolved against the main window's start page; then the recent window navigates there, or a
 * new one opens. If any step yields no page, the click only brings a window back.
 */
#include "bridge/notification_click.hpp"

#include <fmt/format.h>

#include "bridge/page_url.hpp"
#include "common/diagnostics.hpp"
#include "windows/window_opening.hpp"

namespace quorbit::bridge {
namespace {

std::optional<url::Url> clicked_page(shell::App& app, const shell::NotificationClick& click) {
  if (!click.extra) {
    return std::nullopt;
  }
  // The entry may be absent or hold another JSON type, and get<std::string> would throw on a
  // non-string.
  const auto entry = click.extra->find("openUrl");
  if (entry == click.extra->end() || !entry->second.is_string()) {
    return std::nullopt;
  }
  const auto main_url = main_window_url(app.config());
  if (!main_url) {
    return std::nullopt;
  }
  // Checked again although it was checked when shown: the data came back from outside.
  return resolve_page_url(*main_url, entry->second.get<std::string>(), app.config().hosts);
}

}  // namespace

void on_notification_clicked(shell::App& app, const shell::NotificationClick& click) {
  log_line("notification clicked");
  const auto page = clicked_page(app, click);
  if (!page) {
    windows::show_or_open_window(app);
    return;
  }
  const std::string href(page->href());
  const auto window = windows::recent_window(app);
  if (!window) {
    windows::open_window(app, href);
    return;
  }
  // A failed navigation is only logged; the window still comes to the front, so the click has a
  // visible effect.
  if (auto loaded = window->navigate(href); !loaded) {
    log_error(fmt::format("could not open the notification's page: {}", loaded.error().message));
  }
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace quorbit::bridge
