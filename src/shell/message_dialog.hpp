#pragma once

#include <functional>
#include <optional>
#include <string>

namespace quorbit::shell {

// A question with two answers, shown without blocking the windows.
struct MessageDialogRequest {
  std::string title;
  std::string message;
  std::optional<std::string> parent_label;  // the window it belongs to, if any
  std::string confirm_text;
  std::string cancel_text;
};

// Receives true for the confirming button, false for every other way of closing the dialog.
// It runs on a thread of its own, never the main thread, so it may take its time.
using MessageDialogAnswer = std::function<void(bool confirmed)>;

}  // namespace quorbit::shell
