/*
 * Builds the fault page by scanning a fixed HTML template from left to right, copying its text and
 * putting a value in place of each placeholder it knows.
 */
#include "shell/web/fault_page.hpp"

#include <array>
#include <utility>

#include "common/markup.hpp"

namespace quorbit::shell {

namespace pages {
extern const std::string_view fault_html;
}

std::string fault_page_html(const FaultPage& page, FaultPageLook look) {
  // The look is one of two literals, so it alone goes in without escaping.
  const std::array<std::pair<std::string_view, std::string>, 6> fields{{
      {"{{LOOK}}", look.high_contrast ? "high-contrast" : ""},
      {"{{TITLE}}", escape_markup(page.title)},
      {"{{MESSAGE}}", escape_markup(page.message)},
      {"{{BUTTON}}", escape_markup(page.button)},
      {"{{TARGET}}", escape_markup(page.target)},
      {"{{NOTE}}", escape_markup(page.note)},
  }};
  // One pass over the template, so a value that holds a placeholder's text stays as written.
  std::string html;
  // Only an estimate to save reallocations; a longer result still grows the string.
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
    // A "{{" that begins no known placeholder is copied as it stands. Removing both characters
    // moves the scan on; otherwise find would stop at the same place forever.
    if (!replaced) {
      html.append(rest.substr(0, 2));
      rest.remove_prefix(2);
    }
  }
  return html;
}

}  // namespace quorbit::shell
