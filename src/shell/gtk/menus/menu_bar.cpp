/*
 * Turns a toolkit-neutral menu description into a GMenu model, with the actions and accelerators
 * that its items need. install_application_menu puts "app." actions on the application and hands
 * the entries to ModelBuilder, which walks submenus recursively and passes the first error up.
 * add_window_actions puts "win." actions on a window, so one shared menu bar acts on whichever
 * window it is used in. Items and actions meet only by name: the strings from standard_action_name
 * must match the names given to add_action, apart from the prefix. Action callbacks hold plain
 * pointers to the host, window or web view, which must outlive the actions.
 */
#include "shell/gtk/menus/menu_bar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "common/diagnostics.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {
namespace {

// The action a predefined item activates: application-wide ones under "app.", the ones that act
// on the window whose menu was used under "win.".
const char* standard_action_name(StandardAction action) {
  switch (action) {
    case StandardAction::about:
      return "app.about";
    case StandardAction::quit:
      return "app.quit";
    case StandardAction::close_window:
      return "win.close";
    case StandardAction::undo:
      return "win.undo";
    case StandardAction::redo:
      return "win.redo";
    case StandardAction::cut:
      return "win.cut";
    case StandardAction::copy:
      return "win.copy";
    case StandardAction::paste:
      return "win.paste";
    case StandardAction::select_all:
      return "win.select-all";
    case StandardAction::toggle_fullscreen:
      return "win.toggle-fullscreen";
    case StandardAction::minimize:
      return "win.minimize";
    case StandardAction::zoom:
      return "win.zoom";
    case StandardAction::zoom_in:
      return "win.zoom-in";
    case StandardAction::zoom_out:
      return "win.zoom-out";
    case StandardAction::actual_size:
      return "win.actual-size";
    case StandardAction::find:
      return "win.find";
    case StandardAction::print:
      return "win.print";
  }
  // Reached only by a value outside the enumerators above; the switch has no default, so a
  // compiler can warn when a new one is left out.
  return "";
}

// The editing commands keep their keys in the page (a page's own editor may take them), so the
// menu shows those keys without binding them: a screen reader and the eye learn them all the same.
const char* page_key(StandardAction action) {
  switch (action) {
    case StandardAction::undo:
      return "<Control>z";
    case StandardAction::redo:
      return "<Control><Shift>z";
    case StandardAction::cut:
      return "<Control>x";
    case StandardAction::copy:
      return "<Control>c";
    case StandardAction::paste:
      return "<Control>v";
    case StandardAction::select_all:
      return "<Control>a";
    default:
      return nullptr;
  }
}

// Builds the model for one installation. menu and append call each other, one level of recursion
// for each level of submenu.
struct ModelBuilder {
  MenuHost& app;
  GActionMap* actions;

  Result<void> add_accelerator(const std::string& action, const std::string& text) {
    // An entry without an accelerator leaves the action's present keys alone, instead of clearing
    // them.
    if (text.empty()) {
      return {};
    }
    auto accelerator = gtk_accelerator(text);
    if (!accelerator) {
      return std::unexpected(accelerator.error());
    }
    // One accelerator per action; a second item with the same action shares it.
    const char* accels[] = {accelerator->c_str(), nullptr};
    gtk_application_set_accels_for_action(app.application(), action.c_str(), accels);
    return {};
  }

  Result<GObjectPtr<GMenuItem>> item(const MenuEntry& entry) {
    std::string action;
    if (entry.kind == MenuEntry::Kind::standard) {
      action = standard_action_name(entry.action);
    } else {
      // The id becomes part of an action name, and GLib accepts only letters, digits, dots and
      // dashes there, so a bad id is reported before the action is made.
      if (!g_action_name_is_valid(entry.id.c_str())) {
        return fail(fmt::format("the menu item id \"{}\" is not a valid action name", entry.id));
      }
      action = "app." + entry.id;
      // Items with the same id share one action, so one activation is not dispatched twice. As
      // "about" and "quit" are added before the menu is built, an item with either id uses that
      // standard action.
      if (g_action_map_lookup_action(actions, entry.id.c_str()) == nullptr) {
        auto simple = adopt(g_simple_action_new(entry.id.c_str(), nullptr));
        g_signal_connect(simple.get(), "activate", G_CALLBACK(on_item_activated), &app);
        g_action_map_add_action(actions, G_ACTION(simple.get()));
      }
    }
    if (auto accelerator = add_accelerator(action, entry.accelerator); !accelerator) {
      return std::unexpected(accelerator.error());
    }
    auto item = adopt(g_menu_item_new(entry.label.c_str(), action.c_str()));
    if (const char* key =
            entry.kind == MenuEntry::Kind::standard ? page_key(entry.action) : nullptr) {
      g_menu_item_set_attribute(item.get(), "accel", "s", key);
    }
    return item;
  }

  // A menu's entries, with each run between separators in a section of its own: that is how a
  // menu model draws separator lines.
  Result<GObjectPtr<GMenu>> menu(const Menu& entries) {
    auto menu = adopt(g_menu_new());
    auto section = adopt(g_menu_new());
    auto close_section = [&] {
      // An empty run adds no section, so leading, trailing and doubled separators draw nothing.
      // For example A, separator, separator, B, C, separator gives two sections: A, then B and C.
      if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
        g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
        // The menu keeps a reference to the section just added, so the next run needs a new
        // object; otherwise its items would appear in the earlier section.
        section = adopt(g_menu_new());
      }
    };
    for (const auto& entry : entries) {
      if (entry.kind == MenuEntry::Kind::separator) {
        close_section();
        continue;
      }
      auto added = append(section.get(), entry);
      if (!added) {
        return std::unexpected(added.error());
      }
    }
    // The last run has no separator after it to close it.
    close_section();
    return menu;
  }

  Result<void> append(GMenu* menu, const MenuEntry& entry) {
    if (entry.kind == MenuEntry::Kind::submenu) {
      auto submenu = this->menu(entry.entries);
      if (!submenu) {
        return std::unexpected(submenu.error());
      }
      // The parent menu takes its own reference, so the local one may go. A submenu without
      // entries is still added, with an empty model.
      g_menu_append_submenu(menu, entry.label.c_str(), G_MENU_MODEL(submenu->get()));
      return {};
    }
    auto item = this->item(entry);
    if (!item) {
      return std::unexpected(item.error());
    }
    g_menu_append_item(menu, item->get());
    return {};
  }

  static void on_item_activated(GSimpleAction* action, GVariant*, gpointer app) {
    // The action's own name has no "app." prefix, so the host receives the entry's id as it was
    // declared.
    static_cast<MenuHost*>(app)->dispatch_menu_event(g_action_get_name(G_ACTION(action)));
  }
};

// Shows the About box for the active window, filled from the configuration. The website is the
// address of the window labelled "main", or empty when none is declared.
void show_about(GSimpleAction*, GVariant*, gpointer data) {
  auto* app = static_cast<MenuHost*>(data);
  const AppConfig& config = app->config();
  const auto& main_window =
      std::find_if(config.windows.begin(), config.windows.end(),
                   [](const WindowDeclaration& window) { return window.label == "main"; });
  const std::string website = main_window == config.windows.end() ? "" : main_window->url.value;
  const std::string version = format_version(config.version);
  // The list is a copy but its images are borrowed, so both ways out free only the list, and not
  // before the dialog has taken the logo.
  GList* icons = gtk_window_get_default_icon_list();
  GdkPixbuf* logo = icons != nullptr ? GDK_PIXBUF(icons->data) : nullptr;
  // Installed, the icon comes from the theme by name; otherwise it is the compiled-in image.
  const char* logo_property = logo != nullptr ? "logo" : "logo-icon-name";
  const gpointer logo_value = logo != nullptr
                                  ? static_cast<gpointer>(logo)
                                  : const_cast<gchar*>(gtk_window_get_default_icon_name());
  // This is null when the application has no active window. Nothing is remembered then, so another
  // request opens another box.
  GtkWindow* parent = gtk_application_get_active_window(app->application());
  // One About box per window, brought forward when asked again, as GTK's own does.
  auto* shown = parent != nullptr
                    ? static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(parent), "about-box"))
                    : nullptr;
  if (shown != nullptr) {
    gtk_window_present(GTK_WINDOW(shown));
    g_list_free(icons);
    return;
  }
  GtkWidget* about = GTK_WIDGET(g_object_new(
      GTK_TYPE_ABOUT_DIALOG, "program-name", config.product_name.c_str(), "version",
      version.c_str(), logo_property, logo_value, "website", website.c_str(), "website-label",
      website.c_str(), "comments", config.package.description.c_str(), nullptr));
  gtk_window_set_transient_for(GTK_WINDOW(about), parent);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
  if (parent != nullptr) {
    g_object_set_data(G_OBJECT(parent), "about-box", about);
    // Clears the remembered pointer when the box goes, so that the next request does not present a
    // destroyed widget. Connecting through the parent object also drops this handler if the window
    // is finalized first.
    g_signal_connect_object(about, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer window) {
                              g_object_set_data(G_OBJECT(window), "about-box", nullptr);
                            }),
                            parent, G_CONNECT_DEFAULT);
  }
  // A GtkDialog does not close itself on a response, so its close button needs this.
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // GTK's own handler would start the browser with this process's rendering switches.
  g_signal_connect(about, "activate-link",
                   G_CALLBACK(+[](GtkAboutDialog*, gchar* uri, gpointer data) -> gboolean {
                     // The text belongs to the signal emission, while the failure callback may run
                     // after it; hence the copy that the callback captures.
                     std::string link(uri);
                     static_cast<MenuHost*>(data)->open_with_default_handler(
                         link, true, [link](const Error& error) {
                           log_error(fmt::format("could not open {} in the browser: {}",
                                                 printable(link), error.message));
                         });
                     // Tells GTK that the link is handled, which keeps its default handler from
                     // running.
                     return TRUE;
                   }),
                   app);
  gtk_window_present(GTK_WINDOW(about));
  g_list_free(icons);
}

void quit(GSimpleAction*, GVariant*, gpointer app) {
  static_cast<MenuHost*>(app)->exit(0);
}

WebKitWebView* view_of(gpointer data) {
  return WEBKIT_WEB_VIEW(data);
}

void edit(WebKitWebView* view, const char* command) {
  webkit_web_view_execute_editing_command(view, command);
}

void on_close(GSimpleAction*, GVariant*, gpointer window) {
  // Asks for closing as the title bar's button does, so the window's delete-event handlers run and
  // may refuse.
  gtk_window_close(GTK_WINDOW(window));
}
void on_minimize(GSimpleAction*, GVariant*, gpointer window) {
  gtk_window_iconify(GTK_WINDOW(window));
}
void on_zoom(GSimpleAction*, GVariant*, gpointer window) {
  // Toggles between maximized and normal size; enlarging the page belongs to the separate
  // "zoom-in" and "zoom-out" actions.
  if (gtk_window_is_maximized(GTK_WINDOW(window))) {
    gtk_window_unmaximize(GTK_WINDOW(window));
  } else {
    gtk_window_maximize(GTK_WINDOW(window));
  }
}
void on_toggle_fullscreen(GSimpleAction*, GVariant*, gpointer window) {
  // GTK 3 has no getter for the fullscreen state, so it is read from the GDK window, which also
  // reflects changes made by the window manager. Before the widget is realized there is no GDK
  // window, and that counts as not fullscreen.
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  const bool fullscreen =
      surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  if (fullscreen) {
    gtk_window_unfullscreen(GTK_WINDOW(window));
  } else {
    gtk_window_fullscreen(GTK_WINDOW(window));
  }
}
void on_undo(GSimpleAction*, GVariant*, gpointer view) {
  edit(view_of(view), WEBKIT_EDITING_COMMAND_UNDO);
}
void on_redo(GSimpleAction*, GVariant*, gpointer view) {
  edit(view_of(view), WEBKIT_EDITING_COMMAND_REDO);
}
void on_cut(GSimpleAction*, GVariant*, gpointer view) {
  edit(view_of(view), WEBKIT_EDITING_COMMAND_CUT);
}
void on_copy(GSimpleAction*, GVariant*, gpointer view) {
  edit(view_of(view), WEBKIT_EDITING_COMMAND_COPY);
}
void on_paste(GSimpleAction*, GVariant*, gpointer view) {
  edit(view_of(view), WEBKIT_EDITING_COMMAND_PASTE);
}
void on_select_all(GSimpleAction*, GVariant*, gpointer view) {
  edit(view_of(view), WEBKIT_EDITING_COMMAND_SELECT_ALL);
}

using ActivateFunction = void (*)(GSimpleAction*, GVariant*, gpointer);

// The map holds its own reference, so the local one can be dropped. An action already in the map
// under the same name is replaced.
void add_action(GActionMap* map, const char* name, ActivateFunction activate, gpointer data) {
  auto action = adopt(g_simple_action_new(name, nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(activate), data);
  g_action_map_add_action(map, G_ACTION(action.get()));
}

}  // namespace

Menu linux_standard_menu_bar(const std::string& product_name) {
  using Action = StandardAction;
  // The editing items carry no accelerator, as page_key supplies the keys they show. Close Window
  // stands in two menus with the same key, which only sets the same accelerator twice for one
  // action.
  return {
      MenuEntry::submenu(product_name, {MenuEntry::standard(Action::about, "About " + product_name),
                                        MenuEntry::separator(),
                                        MenuEntry::standard(Action::quit, "Quit", "CmdOrCtrl+Q")}),
      MenuEntry::submenu(
          "File",
          {MenuEntry::standard(Action::print, "Print…", "CmdOrCtrl+P"), MenuEntry::separator(),
           MenuEntry::standard(Action::close_window, "Close Window", "CmdOrCtrl+W")}),
      MenuEntry::submenu(
          "Edit",
          {MenuEntry::standard(Action::undo, "Undo"), MenuEntry::standard(Action::redo, "Redo"),
           MenuEntry::separator(), MenuEntry::standard(Action::cut, "Cut"),
           MenuEntry::standard(Action::copy, "Copy"), MenuEntry::standard(Action::paste, "Paste"),
           MenuEntry::standard(Action::select_all, "Select All"), MenuEntry::separator(),
           MenuEntry::standard(Action::find, "Find…", "CmdOrCtrl+F")}),
      MenuEntry::submenu(
          "View", {MenuEntry::standard(Action::zoom_in, "Zoom In", "CmdOrCtrl+plus"),
                   MenuEntry::standard(Action::zoom_out, "Zoom Out", "CmdOrCtrl+minus"),
                   MenuEntry::standard(Action::actual_size, "Actual Size", "CmdOrCtrl+0"),
                   MenuEntry::separator(),
                   MenuEntry::standard(Action::toggle_fullscreen, "Toggle Full Screen", "F11")}),
      MenuEntry::submenu(
          "Window", {MenuEntry::standard(Action::minimize, "Minimize"),
                     MenuEntry::standard(Action::zoom, "Zoom"), MenuEntry::separator(),
                     MenuEntry::standard(Action::close_window, "Close Window", "CmdOrCtrl+W")}),
      MenuEntry::submenu("Help", {}),
  };
}

// Translates a portable accelerator into GTK's syntax, or fails with a message that quotes the
// text. With control and shift parsed and the key "P", the result is "<Control><Shift>p".
Result<std::string> gtk_accelerator(std::string_view text) {
  const auto parsed = parse_accelerator(text);
  if (!parsed) {
    return fail(fmt::format("the accelerator \"{}\" cannot be read", text));
  }
  guint keyval = GDK_KEY_VoidSymbol;
  // Counts characters and not bytes, so a single accented letter also takes this branch. It is
  // lowered because Shift is expressed by its modifier. Longer keys, such as "F11", are looked up
  // by name.
  if (g_utf8_strlen(parsed->key.c_str(), -1) == 1) {
    keyval = gdk_keyval_to_lower(gdk_unicode_to_keyval(g_utf8_get_char(parsed->key.c_str())));
  } else {
    keyval = gdk_keyval_from_name(parsed->key.c_str());
  }
  const gchar* name = gdk_keyval_name(keyval);
  // An unknown key name gives VoidSymbol, which may itself have a name, so testing the name alone
  // would not catch it.
  if (keyval == GDK_KEY_VoidSymbol || name == nullptr) {
    return fail(fmt::format("the accelerator \"{}\" names no key", text));
  }
  std::string accelerator;
  if (parsed->control) {
    accelerator += "<Control>";
  }
  if (parsed->alt) {
    accelerator += "<Alt>";
  }
  if (parsed->shift) {
    accelerator += "<Shift>";
  }
  accelerator += name;
  guint key = 0;
  GdkModifierType modifiers{};
  // Reads the finished string back as GTK will, since a key of zero means that GTK cannot parse
  // it. The error then reaches the caller before anything is registered.
  gtk_accelerator_parse(accelerator.c_str(), &key, &modifiers);
  if (key == 0) {
    return fail(fmt::format("the accelerator \"{}\" cannot be used", text));
  }
  return accelerator;
}

// Needs an application that is already registered, as GTK accepts a menu bar only then. The
// standard actions go in first, so that ModelBuilder finds them when it looks up an id.
Result<void> install_application_menu(MenuHost& app, const Menu& menu) {
  GActionMap* actions = G_ACTION_MAP(app.application());
  add_action(actions, "about", show_about, &app);
  add_action(actions, "quit", quit, &app);
  ModelBuilder builder{app, actions};
  auto bar = adopt(g_menu_new());
  for (const auto& entry : menu) {
    if (entry.kind == MenuEntry::Kind::separator) {
      continue;  // a menu bar draws no separators
    }
    // An error returns before the menu bar is set, but actions and accelerators added up to then
    // remain on the application.
    if (auto added = builder.append(bar.get(), entry); !added) {
      return added;
    }
  }
  gtk_application_set_menubar(app.application(), G_MENU_MODEL(bar.get()));
  // The zoom keys as browsers take them: with or without Shift, and on the keypad.
  const char* zoom_in[] = {"<Control>plus", "<Control>equal", "<Control>KP_Add", nullptr};
  const char* zoom_out[] = {"<Control>minus", "<Control>KP_Subtract", nullptr};
  const char* actual_size[] = {"<Control>0", "<Control>KP_0", nullptr};
  // Must come after the entries are built: each call replaces the action's whole list, so a zoom
  // item's single accelerator would otherwise displace these. Zoom In, for instance, goes from its
  // one key to three.
  gtk_application_set_accels_for_action(app.application(), "win.zoom-in", zoom_in);
  gtk_application_set_accels_for_action(app.application(), "win.zoom-out", zoom_out);
  gtk_application_set_accels_for_action(app.application(), "win.actual-size", actual_size);
  return {};
}

// Window commands receive the window as their data and editing commands the web view, matching the
// casts in their callbacks. It has to be called for each window, because "win." names are resolved
// in the window that shows the menu.
void add_window_actions(GtkApplicationWindow* window, WebKitWebView* web_view) {
  GActionMap* map = G_ACTION_MAP(window);
  add_action(map, "close", on_close, window);
  add_action(map, "minimize", on_minimize, window);
  add_action(map, "zoom", on_zoom, window);
  add_action(map, "toggle-fullscreen", on_toggle_fullscreen, window);
  add_action(map, "undo", on_undo, web_view);
  add_action(map, "redo", on_redo, web_view);
  add_action(map, "cut", on_cut, web_view);
  add_action(map, "copy", on_copy, web_view);
  add_action(map, "paste", on_paste, web_view);
  add_action(map, "select-all", on_select_all, web_view);
}

}  // namespace quorbit::shell::gtk
