#pragma once

#include "shell/builder.hpp"

namespace quorbit::shell::gtk {

// The shell on GTK 3 and WebKitGTK.
class GtkBackend final : public Backend {
 public:
  Result<std::unique_ptr<Runtime>> build(std::unique_ptr<Assembly> assembly,
                                         const AppConfig& config,
                                         const AccessRules& rules) override;
};

}  // namespace quorbit::shell::gtk
