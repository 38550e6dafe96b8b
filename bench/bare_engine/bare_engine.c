/* The floor of this stack, for the benchmarks: one GTK window, one web view, nothing else. It runs
 * the page with the settings the program gives its own views (no compositing, the web process in
 * its sandbox, DOM timers at full rate in hidden pages) and under the same two rendering switches,
 * so that what the program costs beyond it is the shell's own. Closing the window ends it.
 *
 *   bare_engine [--script FILE] URL
 *
 * With --script, the file's text is run in the page each time a load finishes, as the program runs
 * its push client in admin pages: the bench measures what that subscription costs on its own.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static void set_feature(WebKitSettings* settings, const char* identifier, gboolean enabled) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, enabled);
    }
  }
  webkit_feature_list_unref(features);
}

static void run_script_when_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer script) {
  if (event == WEBKIT_LOAD_FINISHED) {
    webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
  }
}

int main(int argc, char** argv) {
  gchar* script = NULL;
  if (argc == 4 && g_strcmp0(argv[1], "--script") == 0) {
    GError* error = NULL;
    if (!g_file_get_contents(argv[2], &script, NULL, &error)) {
      g_printerr("bare_engine: %s\n", error->message);
      return 2;
    }
  } else if (argc != 2) {
    g_printerr("usage: bare_engine [--script FILE] URL\n");
    return 2;
  }
  const char* url = argv[argc - 1];
  /* The program's rendering switches; a value in the environment wins, as it does there. */
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("GDK_GL", "disable", FALSE);
  gtk_init(&argc, &argv);

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, NULL);
  set_feature(settings, "HiddenPageDOMTimerThrottling", FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1400, 900);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
  g_object_unref(settings);
  if (script != NULL) {
    g_signal_connect(view, "load-changed", G_CALLBACK(run_script_when_loaded), script);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  g_free(script);
  return 0;
}
