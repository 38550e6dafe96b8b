#pragma once

#include <string>

#include "shell/app_config.hpp"

namespace quorbit::config_compiler {

using shell::AccessRules;
using shell::AppConfig;
using shell::CommandRule;
using shell::HostSettings;
using shell::PackageSettings;
using shell::RemotePagePattern;
using shell::UpdaterSettings;
using shell::Version;
using shell::WindowDeclaration;
using shell::WindowUrl;

// The C++ source that defines compiled_app_config() and compiled_access_rules().
std::string emit_compiled_config(const AppConfig& config, const AccessRules& rules);

}  // namespace quorbit::config_compiler
