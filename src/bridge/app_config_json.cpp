#include "bridge/app_config_json.hpp"

#include <nlohmann/json.hpp>

namespace quorbit::bridge {

bool is_beta_identifier(std::string_view identifier) {
  return identifier.size() >= 5 && identifier.ends_with(".beta");
}

std::string app_config_json(std::string_view identifier, std::string_view online_url) {
  // nlohmann::json keeps object keys sorted, which gives the byte order pages may rely on.
  nlohmann::json config = {
      {"appEnv", is_beta_identifier(identifier) ? "beta" : "production"},
      {"isNativeApp", true},
      {"onlineUrl", online_url},
      // Admin pages branch on this value; it names the shell family, not the operating system.
      {"platform", "windows"},
  };
  return config.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quorbit::bridge
