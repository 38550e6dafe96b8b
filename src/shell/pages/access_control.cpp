#include "shell/pages/access_control.hpp"

#include <algorithm>

#include "url/url.hpp"

namespace quorbit::shell {

bool glob_matches(std::string_view pattern, std::string_view text) {
  // Iterative matching with one backtrack point: linear enough for labels, and no recursion that a
  // long pattern could exhaust.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_text = 0;
  while (t < text.size()) {
    // A '*' in the pattern is always a wildcard, also where the text holds a '*' itself.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

bool is_command_allowed(const AccessRules& rules, std::string_view command,
                        std::string_view window_label, std::string_view page_url) {
  const auto page = url::parse(page_url);
  if (!page) {
    return false;
  }
  const auto host = page->host();
  // A pattern names its scheme's default port: a service on another port of the same host is
  // another origin, and the rules grant it nothing.
  const auto page_matches = [&](const RemotePagePattern& pattern) {
    return page->scheme() == pattern.scheme && host && *host == pattern.host && !page->port();
  };
  return std::any_of(rules.rules.begin(), rules.rules.end(), [&](const CommandRule& rule) {
    if (rule.command != command) {
      return false;
    }
    const bool window_matches = std::any_of(
        rule.window_patterns.begin(), rule.window_patterns.end(),
        [&](const std::string& pattern) { return glob_matches(pattern, window_label); });
    return window_matches && std::any_of(rule.pages.begin(), rule.pages.end(), page_matches);
  });
}

}  // namespace quorbit::shell
