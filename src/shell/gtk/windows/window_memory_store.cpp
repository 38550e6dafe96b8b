#include "shell/gtk/windows/window_memory_store.hpp"

#include <fmt/format.h>
#include <glib.h>

#include "common/diagnostics.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"
#include "shell/windows/state_file.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr std::chrono::milliseconds save_delay{500};
// Quit must end even when the disk hangs (a network home that went away).
constexpr std::chrono::milliseconds exit_write_limit{3000};
// Fifty windows take a few kilobytes; anything much larger was not written by this program.
constexpr std::size_t max_file_bytes = 1024 * 1024;

}  // namespace

WindowMemoryStore::WindowMemoryStore(const std::string& identifier)
    : writer_(save_delay, [this](const std::string& text) { write(text); }) {
  GCharPtr path(
      g_build_filename(g_get_user_state_dir(), identifier.c_str(), "windows.json", nullptr));
  path_ = path.get();
  load();
}

void WindowMemoryStore::load() {
  std::string problem;
  const char* outcome = "the default sizes";
  if (auto text = read_state_file(path_, max_file_bytes)) {
    ReadWindowMemory read = parse_window_memory(*text);
    memory_ = std::move(read.memory);
    if (!read.damage) {
      return;
    }
    problem = std::move(*read.damage);
    if (!memory_.entries().empty()) {
      outcome = "what could be read";
    }
  } else if (text.error().missing) {
    return;
  } else if (text.error().unread) {
    // The file may be good: a save now would replace it with what little this run knows.
    read_only_ = true;
    log_error(fmt::format(
        "could not read the remembered windows in {}: {}; left it as it is, using the default "
        "sizes and saving nothing over it until the next start",
        printable(path_), printable(text.error().reason)));
    return;
  } else {
    problem = std::move(text.error().reason);
  }
  // The next save would write over it; the user keeps the damaged file to look into.
  const auto kept = keep_aside(path_);
  log_error(
      fmt::format("could not use the remembered windows in {}: {}; {}, using {}", printable(path_),
                  printable(problem),
                  kept ? fmt::format("kept it as {}", printable(*kept))
                       : fmt::format("could not keep it aside ({}), so the next save replaces it",
                                     kept.error().message),
                  outcome));
}

void WindowMemoryStore::flush() {
  if (!writer_.flush_for(exit_write_limit)) {
    log_error(fmt::format(
        "could not keep the windows' sizes and zoom in {}: the disk did not answer within {} s; "
        "ending without it",
        printable(path_), exit_write_limit.count() / 1000));
  }
}

RememberedWindow WindowMemoryStore::get(std::string_view label) const {
  const RememberedWindow* found = memory_.find(label);
  return found == nullptr ? RememberedWindow{} : *found;
}

void WindowMemoryStore::update(const std::string& label,
                               const std::function<void(RememberedWindow&)>& change) {
  RememberedWindow& window = memory_.touch(label);
  const RememberedWindow before = window;
  change(window);
  if (window != before && !read_only_) {
    writer_.save(serialize_window_memory(memory_));
  }
}

void WindowMemoryStore::write(const std::string& text) {
  if (const auto written = write_file_atomically(path_, text); !written) {
    if (!save_failed_) {  // once, not on every resize
      log_error(fmt::format("could not keep the windows' sizes and zoom in {}: {}",
                            printable(path_), written.error().message));
    }
    save_failed_ = true;
    return;
  }
  save_failed_ = false;
}

}  // namespace quorbit::shell::gtk
