/*
 * Builds the admin page script by replacing a marker in the embedded script with the app-config
 * text.
 */
#include "windows/preload.hpp"

#include "common/diagnostics.hpp"

namespace quorbit::windows {

extern const std::string_view preload_js;

std::string splice_app_config(std::string_view script, std::string_view app_config_json) {
  constexpr std::string_view marker = "/*APP_CONFIG*/";
  const auto at = script.find(marker);
  if (at == std::string_view::npos) {
    fatal("the admin page script has no /*APP_CONFIG*/ marker");
  }
  std::string spliced;
  spliced.reserve(script.size() + app_config_json.size());
  spliced.append(script.substr(0, at));
  spliced.append(app_config_json);
  spliced.append(script.substr(at + marker.size()));
  return spliced;
}

std::string preload_script(std::string_view app_config_json) {
  return splice_app_config(preload_js, app_config_json);
}

}  // namespace quorbit::windows
