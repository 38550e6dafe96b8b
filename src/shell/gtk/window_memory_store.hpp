#pragma once

#include <glib.h>

#include <functional>
#include <string>
#include <string_view>

#include "shell/window_memory.hpp"

namespace quorbit::shell::gtk {

// The remembered zoom, size and place of each admin label, in the user's XDG state folder. A
// change is written shortly after it happens (a resize reports many), and at the latest when the
// program ends.
class WindowMemoryStore {
 public:
  explicit WindowMemoryStore(const std::string& identifier);
  ~WindowMemoryStore();
  WindowMemoryStore(const WindowMemoryStore&) = delete;
  WindowMemoryStore& operator=(const WindowMemoryStore&) = delete;

  // Nothing remembered gives the defaults: zoom 1 and no size or place.
  RememberedWindow get(std::string_view label) const;
  void update(const std::string& label, const std::function<void(RememberedWindow&)>& change);
  // Writes a change still waiting to be written.
  void flush();

 private:
  void save();

  std::string path_;
  WindowMemory memory_;
  guint save_source_ = 0;
  bool save_failed_ = false;
};

}  // namespace quorbit::shell::gtk
