/*
 * Appends the shell's name and formatted version to the Safari user agent.
 */
#include "windows/user_agent.hpp"

namespace quorbit::windows {

std::string user_agent(const shell::Version& version) {
  return std::string(BASE_USER_AGENT) + " QuorbitDesktop/" + shell::format_version(version);
}

}  // namespace quorbit::windows
