#include "windows/preload.hpp"

namespace quorbit::windows {

extern const std::string_view preload_js;

std::string preload_script(std::string_view app_config_json) {
  constexpr std::string_view marker = "/*APP_CONFIG*/";
  const auto at = preload_js.find(marker);
  std::string script;
  script.reserve(preload_js.size() + app_config_json.size());
  script.append(preload_js.substr(0, at));
  script.append(app_config_json);
  script.append(preload_js.substr(at + marker.size()));
  return script;
}

}  // namespace quorbit::windows
