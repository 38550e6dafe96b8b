#pragma once

#include <string>
#include <string_view>

namespace quorbit::shell {

// What a window shows in place of a page it cannot show: a load that failed, a web process that
// keeps crashing. The page is self-contained (no outside resource) and its button loads `target`.
struct FaultPage {
  std::string title;
  std::string message;
  std::string button;
  std::string target;
  std::string note;  // a line under the button, such as when the next attempt is made
};

// How the desktop asks pages to look.
struct FaultPageLook {
  bool high_contrast = false;  // the desktop's high-contrast theme is on
};

// The page's HTML, every text escaped.
std::string fault_page_html(const FaultPage& page, FaultPageLook look = {});

}  // namespace quorbit::shell
