/*
 * Picks what a window does when its web process ends, and words the single line that reports it.
 * crash_line only reads the response stored with each window, so crash_response has to be asked
 * first. One window gets a sentence of its own; several share a sentence followed by a clause for
 * each response in use.
 */
#include "shell/web/crash_policy.hpp"

#include <fmt/format.h>

#include "common/diagnostics.hpp"

namespace quorbit::shell {
namespace {

// Keeps the order of `windows`. An empty result means that no window has this response, and
// crash_line then drops the clause.
std::string labels_with(const std::vector<CrashedWindow>& windows, CrashResponse response) {
  std::string labels;
  for (const auto& window : windows) {
    if (window.response == response) {
      labels += labels.empty() ? window.label : ", " + window.label;
    }
  }
  return labels;
}

}  // namespace

CrashResponse crash_response(std::optional<std::chrono::steady_clock::time_point> previous,
                             std::chrono::steady_clock::time_point now, bool page_shown) {
  // Tested before the time, so a crash page that ends is left alone however long ago the previous
  // end was.
  if (page_shown) {
    return CrashResponse::leave;
  }
  // The bound is strict: an end 59 s after the previous one shows the crash page, one exactly 60 s
  // after it reloads.
  if (previous && now - *previous < std::chrono::minutes(1)) {
    return CrashResponse::show_page;
  }
  return CrashResponse::reload;
}

std::string crash_line(std::string_view how, const std::vector<CrashedWindow>& windows) {
  if (windows.size() == 1) {
    const CrashedWindow& window = windows.front();
    switch (window.response) {
      case CrashResponse::reload:
        return fmt::format("the web process of window {} {}; reloading {}", window.label, how,
                           printable(window.page));
      case CrashResponse::show_page:
        return fmt::format("the web process of window {} {} again within a minute; not reloading",
                           window.label, how);
      case CrashResponse::leave:
        return fmt::format("the web process of window {} {} while showing the crash page",
                           window.label, how);
    }
  }
  std::string all;
  for (const auto& window : windows) {
    all += all.empty() ? window.label : ", " + window.label;
  }
  // For a and b reloading and c leaving, `how` being "crashed", the line reads "the web process of
  // 3 windows crashed (a, b, c); reloading a, b; leaving c: it was showing the crash page".
  std::string line = fmt::format("the web process of {} windows {} ({})", windows.size(), how, all);
  if (const auto labels = labels_with(windows, CrashResponse::reload); !labels.empty()) {
    line += fmt::format("; reloading {}", labels);
  }
  if (const auto labels = labels_with(windows, CrashResponse::show_page); !labels.empty()) {
    line += fmt::format("; not reloading {}: it ended there again within a minute", labels);
  }
  if (const auto labels = labels_with(windows, CrashResponse::leave); !labels.empty()) {
    line += fmt::format("; leaving {}: it was showing the crash page", labels);
  }
  return line;
}

}  // namespace quorbit::shell
