// Developer tool: prints how this build's URL policy treats each input line.
//
// Input: one URL per line, or a base URL and a URL separated by a tab.
// Output, one line per input, tab-separated:
//   href-or-"failure"  allows_in_place  navigation_policy  new_window_policy
// where allows_in_place is "yes" or "no", navigation_policy is "load", "open-in-browser" or
// "drop", and new_window_policy is "admin-window", "popup", "open-in-browser" or "drop". A line
// that fails to parse prints "failure" and "-" for the three verdicts.
#include <fmt/format.h>

#include <iostream>
#include <string>

#include "app/compiled_config.hpp"
#include "url/url.hpp"
#include "windows/url_policy.hpp"

namespace {

using quorbit::windows::NavigationVerdict;
using quorbit::windows::NewWindowVerdict;

const char* name(NavigationVerdict verdict) {
  switch (verdict) {
    case NavigationVerdict::load:
      return "load";
    case NavigationVerdict::open_in_browser:
      return "open-in-browser";
    case NavigationVerdict::drop:
      return "drop";
  }
  return "?";
}

const char* name(NewWindowVerdict verdict) {
  switch (verdict) {
    case NewWindowVerdict::open_admin_window:
      return "admin-window";
    case NewWindowVerdict::popup:
      return "popup";
    case NewWindowVerdict::open_in_browser:
      return "open-in-browser";
    case NewWindowVerdict::drop:
      return "drop";
  }
  return "?";
}

std::optional<quorbit::url::Url> parse_line(const std::string& line) {
  const auto tab = line.find('\t');
  if (tab == std::string::npos) {
    return quorbit::url::parse(line);
  }
  const auto base = quorbit::url::parse(std::string_view(line).substr(0, tab));
  if (!base) {
    return std::nullopt;
  }
  return quorbit::url::parse(std::string_view(line).substr(tab + 1), &*base);
}

}  // namespace

int main() {
  const auto& hosts = quorbit::app::compiled_app_config().hosts;
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto url = parse_line(line);
    if (!url) {
      fmt::print("failure\t-\t-\t-\n");
      continue;
    }
    fmt::print("{}\t{}\t{}\t{}\n", url->href(),
               quorbit::windows::allows_in_place(*url, hosts) ? "yes" : "no",
               name(quorbit::windows::navigation_policy(*url, hosts)),
               name(quorbit::windows::new_window_policy(*url, hosts)));
  }
  return 0;
}
