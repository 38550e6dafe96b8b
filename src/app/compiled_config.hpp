#pragma once

#include "shell/app_config.hpp"

namespace quorbit::app {

// The configuration record and access rules of the channel this program was built for.
const shell::AppConfig& compiled_app_config();
const shell::AccessRules& compiled_access_rules();

}  // namespace quorbit::app
