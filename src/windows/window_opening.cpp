/*
 * Creates admin windows, limits how many are open and finds the one that a command should act on.
 * Every window starts from the declaration labelled "main" and gets its own label, page script and
 * handlers. open_window adds the limit, logging and focus around create_window, so callers that
 * want the limit must go through it. WindowState, shared through the app, supplies window numbers
 * and remembers the most recent label.
 */
#include "windows/window_opening.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bridge/app_config_json.hpp"
#include "common/diagnostics.hpp"
#include "url/url.hpp"
#include "windows/page_load_hook.hpp"
#include "windows/preload.hpp"
#include "windows/user_agent.hpp"
#include "windows/window_handlers.hpp"
#include "windows/window_state.hpp"

namespace quorbit::windows {
namespace {

const shell::WindowDeclaration& main_declaration(const shell::AppConfig& config) {
  const auto found = std::find_if(config.windows.begin(), config.windows.end(),
                                  [](const auto& window) { return window.label == "main"; });
  if (found == config.windows.end()) {
    fatal("the configuration must declare the main window");
  }
  // The reference points into the configuration, so it is valid only as long as that is.
  return *found;
}

}  // namespace

shell::Result<shell::WindowPtr> create_window(shell::App& app,
                                              const std::optional<std::string>& url) {
  const shell::AppConfig& config = app.config();
  shell::WindowRequest request;
  request.declaration = main_declaration(config);
  request.user_agent = user_agent(config.version);
  // The configured address is checked even when `url` replaces it, since the page script below is
  // always given the configured one. Using online_url there relies on fatal() not returning.
  const auto online_url = url::parse(request.declaration.url.value);
  if (request.declaration.url.kind != shell::WindowUrl::Kind::remote || !online_url) {
    fatal("the main window must load the remote QRB admin");
  }

  auto& state = app.state<WindowState>();
  // A fresh number for each request keeps the new window from reusing the declaration's "main"
  // label. The number is spent even if creation fails.
  request.declaration.label = qrb_label_for(state.take_window_number());
  if (url) {
    request.declaration.url = shell::WindowUrl{shell::WindowUrl::Kind::remote, *url};
  }

  request.document_start_script =
      preload_script(bridge::app_config_json(config.identifier, online_url->href()));
  request.handlers = admin_window_handlers(app);
  // Set after the assignment above, which replaces the whole handler set and would discard it.
  request.handlers.page_load = [&app](const shell::WindowPtr& window, std::string_view url,
                                      shell::PageLoad event) {
    page_load_hook(app, window, url, event);
  };

  auto window = app.create_window(std::move(request));
  if (!window) {
    return window;
  }
  // Recorded at once, so recent_window can find this window without waiting for a focus event.
  state.mark_focused((*window)->label());
  return window;
}

void open_window(shell::App& app, const std::optional<std::string>& url) {
  auto& state = app.state<WindowState>();
  const auto all = app.windows();
  // Windows with other labels, such as popups whose label is not an admin one, do not count
  // towards the limit.
  const auto open = static_cast<std::size_t>(std::count_if(
      all.begin(), all.end(), [](const auto& window) { return is_qrb_label(window->label()); }));
  if (open >= MAX_ADMIN_WINDOWS) {
    // Repeated requests at the limit are all refused, but logged only when the state reports a
    // first refusal.
    if (state.first_refusal_at_limit()) {
      log_error(
          fmt::format("could not open a window: {} admin windows are open, the most there "
                      "may be; close one first",
                      MAX_ADMIN_WINDOWS));
    }
    return;
  }
  auto window = create_window(app, url);
  if (!window) {
    log_error(fmt::format("could not open a window: {}", window.error().message));
    return;
  }
  // Reached only on success, so a failed creation does not count as an opened window.
  state.window_opened();
  (void)(*window)->set_focus();
}

void show_or_open_window(shell::App& app) {
  if (auto window = recent_window(app)) {
    // Each request is made even when the one before failed: a window that cannot be
    // un-minimised may still come to the front.
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
    return;
  }
  open_window(app, std::nullopt);
}

shell::WindowPtr recent_window(shell::App& app) {
  const auto label = app.state<WindowState>().most_recent_label();
  // Null when no label is recorded; callers must check for it.
  return label ? app.window(*label) : nullptr;
}

shell::WindowPtr command_target_window(shell::App& app) {
  for (const auto& window : app.windows()) {
    if (!is_qrb_label(window->label())) {
      continue;
    }
    // A failed focus query counts as not focused, so the search goes on and may end at the most
    // recent window.
    if (const auto focused = window->is_focused(); focused && *focused) {
      return window;
    }
  }
  return recent_window(app);
}

}  // namespace quorbit::windows
