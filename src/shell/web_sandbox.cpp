#include "shell/web_sandbox.hpp"

#include <fmt/format.h>

#include <string_view>

#include "common/diagnostics.hpp"

namespace quorbit::shell {
namespace {

// bubblewrap says what failed in one line ("bwrap: No permissions to create a new namespace,
// ..."); a longer output is cut to its first line, which names the fault.
std::string first_line(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) {
    return {};
  }
  text.remove_prefix(start);
  return printable(text.substr(0, text.find('\n')));
}

}  // namespace

std::optional<std::string> sandbox_unavailable_reason(const SandboxFacts& facts) {
  if (facts.disabled_by_environment) {
    return "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set";
  }
  if (!facts.bubblewrap_found) {
    return "/usr/bin/bwrap is missing (Debian package bubblewrap)";
  }
  if (!facts.dbus_proxy_found) {
    return "/usr/bin/xdg-dbus-proxy is missing (Debian package xdg-dbus-proxy)";
  }
  if (!facts.trial) {
    return "bubblewrap was not tried";
  }
  const SandboxFacts::Trial& trial = *facts.trial;
  if (!trial.ran) {
    return fmt::format("bubblewrap could not be started: {}", first_line(trial.output));
  }
  if (trial.status != 0) {
    const std::string said = first_line(trial.output);
    return said.empty() ? fmt::format("bubblewrap failed with status {}", trial.status)
                        : fmt::format("bubblewrap failed: {}", said);
  }
  return std::nullopt;
}

std::string no_sandbox_line(const std::string& reason) {
  return fmt::format("web pages run without the sandbox, with all of the user's rights: {}",
                     reason);
}

}  // namespace quorbit::shell
