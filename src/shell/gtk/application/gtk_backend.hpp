#pragma once

#include "shell/builder.hpp"

namespace quorbit::shell::gtk {

// The shell on GTK 3 and WebKitGTK. It keeps the process's arguments only to hand them to the
// running copy when this launch is not the first.
class GtkBackend final : public Backend {
 public:
  GtkBackend(int argc, char** argv) : argc_(argc), argv_(argv) {}

  Result<std::unique_ptr<Runtime>> build(std::unique_ptr<Assembly> assembly,
                                         const AppConfig& config,
                                         const AccessRules& rules) override;

 private:
  int argc_;
  char** argv_;
};

}  // namespace quorbit::shell::gtk
