/*
 * Builds the commands that end or restart the application, each answering its page with null
 * before asking the app to act.
 */
#include "shell/pages/process_commands.hpp"

#include "shell/app.hpp"

namespace quorbit::shell {

std::vector<CommandSpec> process_commands() {
  return {
      CommandSpec{"process.exit",
                  {},
                  [](App& app, const WindowPtr&, const nlohmann::json&, CommandReply reply) {
                    // The reply goes first: once the exit is under way, nothing may be left to
                    // send it.
                    reply(nlohmann::json(nullptr));
                    app.exit(0);
                  }},
      CommandSpec{"process.restart",
                  {},
                  [](App& app, const WindowPtr&, const nlohmann::json&, CommandReply reply) {
                    reply(nlohmann::json(nullptr));
                    app.restart();
                  }},
  };
}

}  // namespace quorbit::shell
