#pragma once

#include <optional>
#include <string>

namespace quorbit::shell {

// What the machine offers the web processes' sandbox, gathered before the first web process
// starts. The trial is a short bubblewrap run with the namespaces a web process gets; it is made
// only when both programs are there.
struct SandboxFacts {
  bool disabled_by_environment = false;  // WebKit's own switch to turn it off is set
  bool bubblewrap_found = false;         // an executable /usr/bin/bwrap
  bool dbus_proxy_found = false;         // an executable /usr/bin/xdg-dbus-proxy
  struct Trial {
    bool ran = false;    // false: it could not even be started
    int status = 0;      // its exit status, when it ran
    std::string output;  // what it wrote on standard error, or why it could not start
  };
  std::optional<Trial> trial;
};

// Why web pages must run without the sandbox on this machine, in words for the user; nothing when
// the sandbox can be turned on.
std::optional<std::string> sandbox_unavailable_reason(const SandboxFacts& facts);

// The one line that says so.
std::string no_sandbox_line(const std::string& reason);

}  // namespace quorbit::shell
