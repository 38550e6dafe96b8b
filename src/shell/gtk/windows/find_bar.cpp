#include "shell/gtk/windows/find_bar.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>

#include "shell/gtk/support/accessibility.hpp"
#include "shell/gtk/support/gobject_ptr.hpp"

namespace quorbit::shell::gtk {
namespace {

constexpr guint32 find_options =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

struct FindBar {
  WebKitWebView* view;
  // Held, not borrowed: the window lets go of the find bar after its web view, and with it the
  // view's own reference to the controller, is gone; the handlers must come off a live object.
  GObjectPtr<WebKitFindController> finder;
  GtkWidget* bar;
  GtkWidget* entry;
  GtkWidget* count;
};

// The count is also the field's description: a screen reader says it as it changes while the
// user types, without leaving the field.
void show_count(FindBar* find, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(find->count), text.c_str());
  atk_object_set_description(gtk_widget_get_accessible(find->entry), text.c_str());
}

void on_search_changed(GtkSearchEntry* entry, gpointer data) {
  auto* find = static_cast<FindBar*>(data);
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(entry));
  if (text == nullptr || *text == '\0') {
    webkit_find_controller_search_finish(find->finder.get());
    show_count(find, "");
    return;
  }
  webkit_find_controller_count_matches(find->finder.get(), text, find_options, G_MAXUINT);
  webkit_find_controller_search(find->finder.get(), text, find_options, G_MAXUINT);
}

void on_counted(WebKitFindController*, guint matches, gpointer data) {
  auto* find = static_cast<FindBar*>(data);
  show_count(find, matches == 1 ? std::string("1 match") : fmt::format("{} matches", matches));
}

void on_not_found(WebKitFindController*, gpointer data) {
  show_count(static_cast<FindBar*>(data), "No matches");
}

void next(GtkWidget*, gpointer data) {
  webkit_find_controller_search_next(static_cast<FindBar*>(data)->finder.get());
}

void previous(GtkWidget*, gpointer data) {
  webkit_find_controller_search_previous(static_cast<FindBar*>(data)->finder.get());
}

// Enter goes to the next match (the entry's "activate"); Shift+Enter, as in browsers, back.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter;
  if (enter && (event->state & GDK_SHIFT_MASK) != 0) {
    previous(nullptr, data);
    return TRUE;
  }
  return FALSE;
}

void on_search_mode(GObject*, GParamSpec*, gpointer data) {
  auto* find = static_cast<FindBar*>(data);
  if (!gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(find->bar))) {
    webkit_find_controller_search_finish(find->finder.get());
    gtk_widget_grab_focus(GTK_WIDGET(find->view));
  }
}

void open(GSimpleAction*, GVariant*, gpointer data) {
  auto* find = static_cast<FindBar*>(data);
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(find->bar), TRUE);
  // Realised before it takes the keys: the web view hands on keys it leaves to the window (the
  // rest of Ctrl+F, what is typed next), and the bar is drawn only at the next frame, which a
  // Wayland compositor may hold back; a key given to a field that is not realised yet is lost
  // with a GTK critical.
  gtk_widget_realize(find->entry);
  gtk_widget_grab_focus(find->entry);
  gtk_editable_select_region(GTK_EDITABLE(find->entry), 0, -1);
}

void close_bar(GtkWidget*, gpointer data) {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(static_cast<FindBar*>(data)->bar), FALSE);
}

// An icon says nothing to a screen reader: the button is named by what it does.
GtkWidget* icon_button(const char* icon, const char* name, GCallback clicked, FindBar* find) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(button, name);
  set_accessible_name(button, name);
  g_signal_connect(button, "clicked", clicked, find);
  return button;
}

void connect_finder(FindBar* find) {
  g_signal_connect(find->finder.get(), "counted-matches", G_CALLBACK(on_counted), find);
  g_signal_connect(find->finder.get(), "failed-to-find-text", G_CALLBACK(on_not_found), find);
}

}  // namespace

void add_find_bar(GtkApplicationWindow* window, GtkBox* box, WebKitWebView* view) {
  auto find = std::make_unique<FindBar>();
  find->view = view;
  find->finder = retain(webkit_web_view_get_find_controller(view));
  find->bar = gtk_search_bar_new();
  find->entry = gtk_search_entry_new();
  find->count = gtk_label_new("");
  gtk_entry_set_width_chars(GTK_ENTRY(find->entry), 30);
  gtk_widget_set_name(find->entry, "find-entry");
  gtk_widget_set_name(find->count, "find-count");
  set_accessible_name(find->entry, "Find in page");
  // Empty, not unset: ATK announces no change from an unset description, so the first count would
  // go unsaid.
  atk_object_set_description(gtk_widget_get_accessible(find->entry), "");

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(row), find->entry, FALSE, FALSE, 0);
  gtk_box_pack_start(
      GTK_BOX(row),
      icon_button("go-up-symbolic", "Previous match", G_CALLBACK(previous), find.get()), FALSE,
      FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row),
                     icon_button("go-down-symbolic", "Next match", G_CALLBACK(next), find.get()),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), find->count, FALSE, FALSE, 0);
  // The search bar's own close button has no name a screen reader could say; this one has.
  gtk_box_pack_start(
      GTK_BOX(row),
      icon_button("window-close-symbolic", "Close the find bar", G_CALLBACK(close_bar), find.get()),
      FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(find->bar), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(find->bar), GTK_ENTRY(find->entry));
  gtk_box_pack_start(box, find->bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(box, find->bar, 0);

  FindBar* data = find.get();
  g_signal_connect(find->entry, "search-changed", G_CALLBACK(on_search_changed), data);
  g_signal_connect(find->entry, "activate", G_CALLBACK(next), data);
  g_signal_connect(find->entry, "key-press-event", G_CALLBACK(on_entry_key), data);
  g_signal_connect(find->entry, "next-match", G_CALLBACK(next), data);
  g_signal_connect(find->entry, "previous-match", G_CALLBACK(previous), data);
  g_signal_connect(find->bar, "notify::search-mode-enabled", G_CALLBACK(on_search_mode), data);
  connect_finder(data);

  auto action = adopt(g_simple_action_new("find", nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(open), data);
  g_action_map_add_action(G_ACTION_MAP(window), G_ACTION(action.get()));
  g_object_set_data_full(G_OBJECT(window), "quorbit-find-bar", find.release(), [](gpointer data) {
    std::unique_ptr<FindBar> find(static_cast<FindBar*>(data));
    g_signal_handlers_disconnect_by_data(find->finder.get(), find.get());
  });
}

void set_find_bar_view(GtkApplicationWindow* window, WebKitWebView* view) {
  auto* find = static_cast<FindBar*>(g_object_get_data(G_OBJECT(window), "quorbit-find-bar"));
  if (find == nullptr) {
    return;
  }
  g_signal_handlers_disconnect_by_data(find->finder.get(), find);
  find->view = view;
  find->finder = retain(webkit_web_view_get_find_controller(view));
  connect_finder(find);
}

}  // namespace quorbit::shell::gtk
