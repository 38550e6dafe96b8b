/*
 * Serves the page command that shows a desktop notification. A request is cleaned and logged, then
 * dropped if its id was seen before or an admin window has focus; otherwise it goes to the
 * notification service with an optional click target. Each path answers through reply, and a
 * skipped request gets the same null as a shown one, so the page cannot tell them apart.
 */
#include "bridge/show_notification.hpp"

#include <fmt/format.h>

#include "bridge/notification_state.hpp"
#include "bridge/page_url.hpp"
#include "common/diagnostics.hpp"
#include "windows/window_state.hpp"

namespace quorbit::bridge {
namespace {

// Limits both the openUrl argument as it arrives and the address after resolving.
constexpr std::size_t open_url_cap = 8 * 1024;

std::size_t unicode_length(std::string_view utf8) {
  // Continuation bytes (10xxxxxx) do not start a scalar value.
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    // For "é", bytes C3 A9, the mask gives C0 and 80, so only the first byte counts and the length
    // is 1.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool an_admin_window_has_focus(shell::App& app) {
  for (const auto& window : app.windows()) {
    if (!windows::is_qrb_label(window->label())) {
      continue;
    }
    // A window whose focus cannot be read counts as unfocused, which favours showing the
    // notification.
    if (const auto focused = window->is_focused(); focused && *focused) {
      return true;
    }
  }
  return false;
}

}  // namespace

void show_notification(shell::App& app, const NotificationArguments& arguments,
                       shell::CommandReply reply) {
  // The bus carries texts up to their first NUL: drop NULs here, so what is logged (and counted)
  // is what the notification shows.
  std::optional<std::string> title = arguments.title;
  if (title) {
    std::erase(*title, '\0');
    // A title that is empty, or was only NULs, is treated like a missing one.
    if (title->empty()) {
      title.reset();
    }
  }
  std::string body = arguments.body.value_or("");
  std::erase(body, '\0');

  log_line(fmt::format("show-notification requested, id={}, title={}, bodyLength={}",
                       printable(arguments.id.value_or("(none)")),
                       printable(title.value_or("(empty)")), unicode_length(body)));

  // record tests and stores under one lock, so of several windows sending the same id at once only
  // one gets past. This comes before the focus check on purpose of order: an id skipped because of
  // focus is remembered too, and will not show later. Requests without an id are not compared.
  if (arguments.id && !app.state<NotificationState>().record(*arguments.id)) {
    log_line(fmt::format("notification skipped: id {} already shown", printable(*arguments.id)));
    reply(nullptr);
    return;
  }
  if (an_admin_window_has_focus(app)) {
    log_line("notification skipped: a QRB window has focus");
    reply(nullptr);
    return;
  }

  shell::NotificationRequest request{title, body, {}};
  if (arguments.open_url) {
    if (const auto main_url = main_window_url(app.config())) {
      // Resolving may percent-encode the text to three times its size; what is kept with the
      // notification stays within the cap, so kept click targets stay small.
      const auto page = resolve_page_url(*main_url, *arguments.open_url, app.config().hosts);
      // A page that is refused or too long only loses its click target; the notification is still
      // shown, and a click on it just brings a window back.
      if (page && page->href().size() <= open_url_cap) {
        request.extra.emplace("openUrl", std::string(page->href()));
      }
    }
  }

  // The answer waits for the outcome of show, so the callback keeps its own copy of reply.
  app.notifications().show(std::move(request), [reply](shell::Result<void> shown) {
    if (!shown) {
      log_error(fmt::format("notification failed: {}", shown.error().message));
      reply(std::unexpected(shown.error()));
      return;
    }
    log_line("notification shown");
    reply(nullptr);
  });
}

shell::CommandSpec show_notification_command() {
  using shell::ArgumentType;
  return shell::CommandSpec{
      "show_notification",
      {{"title", ArgumentType::optional_string, 1024},
       {"body", ArgumentType::optional_string, 64 * 1024},
       {"id", ArgumentType::optional_string, 1024},
       {"openUrl", ArgumentType::optional_string, open_url_cap}},
      [](shell::App& app, const shell::WindowPtr&, const nlohmann::json& arguments,
         shell::CommandReply reply) {
        // The braces fill NotificationArguments by position, so the order here must follow its
        // fields; all four are strings, and a swap would still compile.
        show_notification(
            app,
            {shell::optional_string(arguments, "title"), shell::optional_string(arguments, "body"),
             shell::optional_string(arguments, "id"), shell::optional_string(arguments, "openUrl")},
            std::move(reply));
      }};
}

}  // namespace quorbit::bridge
