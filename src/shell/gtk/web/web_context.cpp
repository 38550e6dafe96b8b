#include "shell/gtk/web/web_context.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::shell::gtk {
namespace {

std::string user_dir(const gchar* base, const std::string& identifier) {
  GCharPtr path(g_build_filename(base, identifier.c_str(), nullptr));
  return path.get();
}

void set_feature(WebKitSettings* settings, std::string_view identifier, bool enabled) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (identifier == webkit_feature_get_identifier(feature)) {
      webkit_settings_set_feature_enabled(settings, feature, enabled);
    }
  }
  webkit_feature_list_unref(features);
}

// The user's languages as dictionary names ("de_CH", "en_US"), from the locale settings:
// LANGUAGE, LC_ALL, LC_MESSAGES, LANG. A language without an installed dictionary is skipped by
// the spell checker, so none is tested here.
std::vector<std::string> spelling_languages() {
  std::vector<std::string> languages;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    const std::string_view language(*name);
    if (language == "C" || language == "POSIX" ||
        language.find_first_of(".@") != std::string_view::npos) {
      continue;
    }
    if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
      languages.emplace_back(language);
    }
  }
  return languages;
}

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(const AppConfig& config, SandboxTrial& sandbox) {
  const std::string data_dir = user_dir(g_get_user_data_dir(), config.identifier);
  const std::string cache_dir = user_dir(g_get_user_cache_dir(), config.identifier);
  auto data_manager = adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  // Certificate errors are never waved through: the page fails to load instead.
  webkit_website_data_manager_set_tls_errors_policy(data_manager.get(),
                                                    WEBKIT_TLS_ERRORS_POLICY_FAIL);

  auto context = adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  sandbox.apply(context.get());
  const std::string cookies = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context.get()),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  // One admin, a handful of windows: a browser-sized memory cache only costs memory.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);

  const std::vector<std::string> languages = spelling_languages();
  if (!languages.empty()) {
    std::vector<const gchar*> names;
    for (const auto& language : languages) {
      names.push_back(language.c_str());
    }
    names.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context.get(), names.data());
    webkit_web_context_set_spell_checking_enabled(context.get(), TRUE);
  }
  return context;
}

GObjectPtr<WebKitSettings> make_web_settings(const WindowDeclaration& declaration,
                                             const std::string& user_agent) {
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_user_agent(settings.get(), user_agent.c_str());
  webkit_settings_set_enable_developer_extras(settings.get(), TRUE);
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  // As in every browser: a script opens a window only in answer to a click or a key, so a page
  // (or a frame inside it) cannot open windows by the hundred.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  // The admin is forms, lists and text, which the CPU draws as fast as a GPU. Accelerated
  // compositing gives every web process a GL context: with software GL (a virtual screen, a
  // machine without a GPU driver) that is about 90 MB more per window, a third of the program's
  // memory (bench/launch_and_memory.sh).
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (!declaration.background_throttling) {
    // Push subscriptions and polling in hidden or minimised windows must keep their pace.
    set_feature(settings.get(), "HiddenPageDOMTimerThrottling", false);
  }
  return settings;
}

}  // namespace quorbit::shell::gtk
