// Developer tool: prints how this build's URL policy treats each input line.
//
// Input: one URL per line, or a base URL and a URL separated by a tab.
// Output, one line per input, tab-separated:
//   href  allows_in_place  navigation_policy  new_window_policy
// with the verdicts as the policies give them: "yes" or "no", "allow" or "cancel", "allow" or
// "deny". A line that does not parse prints "failure" alone.
#include <fmt/format.h>

#include <iostream>
#include <string>

#include "app/compiled_config.hpp"
#include "url/url.hpp"
#include "windows/url_policy.hpp"

namespace {

using quorbit::windows::NavigationVerdict;
using quorbit::windows::NewWindowVerdict;

// A navigation loads only when allowed; every other verdict cancels it.
const char* name(NavigationVerdict verdict) {
  return verdict == NavigationVerdict::load ? "allow" : "cancel";
}

// Only a popup is allowed; an admin URL opens an admin window of the program's own, and the page's
// request itself is denied.
const char* name(NewWindowVerdict verdict) {
  return verdict == NewWindowVerdict::popup ? "allow" : "deny";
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
      fmt::print("failure\n");
      continue;
    }
    fmt::print("{}\t{}\t{}\t{}\n", url->href(),
               quorbit::windows::allows_in_place(*url, hosts) ? "yes" : "no",
               name(quorbit::windows::navigation_policy(*url, hosts)),
               name(quorbit::windows::new_window_policy(*url, hosts)));
  }
  return 0;
}
