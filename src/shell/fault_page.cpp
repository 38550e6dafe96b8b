/*
 * Builds the fault page by copying the template and swapping each known placeholder for its
 * escaped value. Values go straight to the output and are never scanned again.
 */
#include "shell/fault_page.hpp"

#include <array>
#include <utility>

namespace quorbit::shell {

namespace pages {
extern const std::string_view fault_html;
}

namespace {

// Both quote kinds are escaped too, so a value can also stand inside a quoted attribute. Each
// input character is read once, so an ampersand added here is not escaped again.
std::string escape_html(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::string fault_page_html(const FaultPage& page) {
  const std::array<std::pair<std::string_view, std::string>, 5> fields{{
      {"{{TITLE}}", escape_html(page.title)},
      {"{{MESSAGE}}", escape_html(page.message)},
      {"{{BUTTON}}", escape_html(page.button)},
      {"{{TARGET}}", escape_html(page.target)},
      {"{{NOTE}}", escape_html(page.note)},
  }};
  // One pass over the template, so a value that holds a placeholder's text stays as written.
  std::string html;
  // Only an estimate: escaping can make the values longer, and the string then grows by itself.
  html.reserve(pages::fault_html.size() + page.message.size() + 2 * page.target.size());
  std::string_view rest = pages::fault_html;
  while (!rest.empty()) {
    const auto open = rest.find("{{");
    if (open == std::string_view::npos) {
      html.append(rest);
      break;
    }
    html.append(rest.substr(0, open));
    rest.remove_prefix(open);
    bool replaced = false;
    for (const auto& [placeholder, value] : fields) {
      if (rest.starts_with(placeholder)) {
        html.append(value);
        rest.remove_prefix(placeholder.size());
        replaced = true;
        break;
      }
    }
    // Unknown braces are kept as text. Removing both guarantees progress, but a brace directly
    // before a placeholder hides it: "{{{TITLE}}" loses its first two braces here and the
    // remaining "{TITLE}}" no longer matches.
    if (!replaced) {
      html.append(rest.substr(0, 2));
      rest.remove_prefix(2);
    }
  }
  return html;
}

}  // namespace quorbit::shell
