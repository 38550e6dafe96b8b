#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorbit::shell {

// The platform's predefined menu items. Each does the platform's own job; the program never sees
// their activations.
enum class StandardAction {
  about,
  quit,
  close_window,
  undo,
  redo,
  cut,
  copy,
  paste,
  select_all,
  toggle_fullscreen,
  minimize,
  zoom,
  zoom_in,
  zoom_out,
  actual_size,
  find,
  print,
};

// One entry of a menu bar or a menu: an item of the program's own (activations reach the menu
// event handler with its id), a predefined item, a separator, or a submenu with a title.
struct MenuEntry {
  enum class Kind { item, standard, separator, submenu };

  Kind kind = Kind::separator;
  std::string id;           // item
  std::string label;        // item and standard: the label; submenu: the title
  std::string accelerator;  // item and standard, may be empty: e.g. "CmdOrCtrl+Alt+I"
  StandardAction action = StandardAction::about;  // standard
  std::vector<MenuEntry> entries;                 // submenu

  static MenuEntry item(std::string id, std::string label, std::string accelerator = {}) {
    MenuEntry entry;
    entry.kind = Kind::item;
    entry.id = std::move(id);
    entry.label = std::move(label);
    entry.accelerator = std::move(accelerator);
    return entry;
  }
  static MenuEntry standard(StandardAction action, std::string label,
                            std::string accelerator = {}) {
    MenuEntry entry;
    entry.kind = Kind::standard;
    entry.label = std::move(label);
    entry.accelerator = std::move(accelerator);
    entry.action = action;
    return entry;
  }
  static MenuEntry separator() { return {}; }
  static MenuEntry submenu(std::string title, std::vector<MenuEntry> entries) {
    MenuEntry entry;
    entry.kind = Kind::submenu;
    entry.label = std::move(title);
    entry.entries = std::move(entries);
    return entry;
  }

  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

using Menu = std::vector<MenuEntry>;

// A modifier-and-key text such as "CmdOrCtrl+Shift+]" taken apart. CmdOrCtrl, Cmd, Command, Ctrl
// and Control all mean the Control key here; Alt and Option mean Alt.
struct Accelerator {
  bool control = false;
  bool alt = false;
  bool shift = false;
  std::string key;  // one character, or a key name such as "F11"

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

std::optional<Accelerator> parse_accelerator(std::string_view text);

}  // namespace quorbit::shell
