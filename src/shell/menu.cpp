/*
 * Splits an accelerator text at its '+' signs into modifier flags and a final key. Each part
 * before the last must be a known modifier, in any letter case; the last is taken as the key
 * without a check.
 */
#include "shell/menu.hpp"

#include <algorithm>
#include <cctype>

namespace quorbit::shell {
namespace {

// The casts matter: std::tolower is undefined for a negative char, which a non-ASCII byte is where
// char is signed.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  while (!text.empty()) {
    // The key itself may be "+", so a part ends at a '+' only when something follows it.
    const auto plus = text.size() > 1 ? text.find('+', 1) : std::string_view::npos;
    // "Ctrl++" splits at index 4 into "Ctrl" and "+"; the next pass sees a single character, finds
    // no separator and takes "+" as the key.
    const std::string_view part = text.substr(0, plus);
    text = plus == std::string_view::npos ? std::string_view{} : text.substr(plus + 1);
    if (text.empty() && plus == std::string_view::npos) {
      if (!accelerator.key.empty()) {
        return std::nullopt;
      }
      accelerator.key = std::string(part);
      break;
    }
    if (equals_ignoring_case(part, "CmdOrCtrl") || equals_ignoring_case(part, "CommandOrControl") ||
        equals_ignoring_case(part, "Cmd") || equals_ignoring_case(part, "Command") ||
        equals_ignoring_case(part, "Ctrl") || equals_ignoring_case(part, "Control")) {
      accelerator.control = true;
    } else if (equals_ignoring_case(part, "Alt") || equals_ignoring_case(part, "Option")) {
      accelerator.alt = true;
    } else if (equals_ignoring_case(part, "Shift")) {
      accelerator.shift = true;
    } else {
      return std::nullopt;
    }
  }
  // An empty text ends up here, and so does "Ctrl+", whose separator has nothing after it.
  if (accelerator.key.empty()) {
    return std::nullopt;
  }
  return accelerator;
}

}  // namespace quorbit::shell
