/*
 * Loads window memory from a JSON file at construction, serves and changes it in memory, and
 * writes it back whole. An update that really changes an entry starts a one-shot timer on the main
 * loop. save_source_ is nonzero exactly while that timer is pending, so update starts no second
 * one and flush knows whether to write.
 */
#include "shell/gtk/window_memory_store.hpp"

#include <fmt/format.h>
#include <glib/gstdio.h>

#include "common/diagnostics.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr guint save_delay_ms = 500;

}  // namespace

WindowMemoryStore::WindowMemoryStore(const std::string& identifier) {
  GCharPtr path(
      g_build_filename(g_get_user_state_dir(), identifier.c_str(), "windows.json", nullptr));
  path_ = path.get();
  gchar* contents = nullptr;
  gsize length = 0;
  if (g_file_get_contents(path_.c_str(), &contents, &length, nullptr)) {
    GCharPtr owned(contents);
    memory_ = parse_window_memory(std::string_view(contents, length));
  }
}

WindowMemoryStore::~WindowMemoryStore() {
  flush();
}

void WindowMemoryStore::flush() {
  if (save_source_ != 0) {
    g_source_remove(save_source_);
    save_source_ = 0;
    save();
  }
}

RememberedWindow WindowMemoryStore::get(std::string_view label) const {
  const auto found = memory_.find(label);
  return found == memory_.end() ? RememberedWindow{} : found->second;
}

void WindowMemoryStore::update(const std::string& label,
                               const std::function<void(RememberedWindow&)>& change) {
  RememberedWindow& window = memory_[label];
  const RememberedWindow before = window;
  change(window);
  if (window == before || save_source_ != 0) {
    return;
  }
  // The delay is not restarted: changes at 0, 200 and 400 ms go out in one write at about 500 ms,
  // since save takes the memory as it then stands.
  save_source_ = g_timeout_add(
      save_delay_ms,
      [](gpointer self) -> gboolean {
        auto* store = static_cast<WindowMemoryStore*>(self);
        // Cleared because returning G_SOURCE_REMOVE ends the source: flush must not remove an id
        // that is gone.
        store->save_source_ = 0;
        store->save();
        return G_SOURCE_REMOVE;
      },
      this);
}

void WindowMemoryStore::save() {
  GCharPtr folder(g_path_get_dirname(path_.c_str()));
  const std::string text = serialize_window_memory(memory_);
  GError* raw = nullptr;
  // Written whole to a new file and renamed over the old one, so a crash never leaves half.
  if (g_mkdir_with_parents(folder.get(), 0700) == 0 &&
      g_file_set_contents(path_.c_str(), text.data(), static_cast<gssize>(text.size()), &raw)) {
    save_failed_ = false;
    return;
  }
  // Null when the folder could not be made, hence the fallback text.
  GErrorPtr error(raw);
  if (!save_failed_) {  // once, not on every resize
    log_error(fmt::format("could not keep the windows' sizes and zoom in {}: {}", printable(path_),
                          error ? error->message : "its folder cannot be made"));
  }
  save_failed_ = true;
}

}  // namespace quorbit::shell::gtk
