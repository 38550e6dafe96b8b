#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/windows/delayed_writer.hpp"
#include "shell/windows/window_memory.hpp"

namespace quorbit::shell::gtk {

// The remembered zoom, size and place of each admin label, in the user's XDG state folder. A
// change is written shortly after it happens (a resize reports many), off the main thread, and at
// the latest when the program ends.
class WindowMemoryStore {
 public:
  explicit WindowMemoryStore(const std::string& identifier);
  WindowMemoryStore(const WindowMemoryStore&) = delete;
  WindowMemoryStore& operator=(const WindowMemoryStore&) = delete;

  // Nothing remembered gives the defaults: zoom 1 and no size or place.
  RememberedWindow get(std::string_view label) const;
  void update(const std::string& label, const std::function<void(RememberedWindow&)>& change);
  // Writes a change still waiting to be written, waiting a few seconds at most for the disk.
  void flush();

 private:
  void load();
  void write(const std::string& text);

  std::string path_;
  WindowMemory memory_;
  bool read_only_ = false;    // the file could not be read this time and is left alone
  bool save_failed_ = false;  // touched by the writer's thread only
  DelayedWriter writer_;      // last: its thread writes with the members above
};

}  // namespace quorbit::shell::gtk
