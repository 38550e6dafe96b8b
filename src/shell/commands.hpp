#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/error.hpp"
#include "shell/window.hpp"

namespace quorbit::shell {

class App;

// The only argument type page commands take today: a text, or null/absent for "not given".
enum class ArgumentType { optional_string };

struct ArgumentSpec {
  std::string name;
  ArgumentType type;
  // The longest text a page may pass, in bytes; 0 for no cap. Caps sit far above any real use:
  // they exist so that one call cannot pin memory or build a bus message the bus refuses.
  std::size_t max_bytes = 0;
};

using CommandReply = std::function<void(Result<nlohmann::json>)>;

// A native command that pages may call, when the access rules allow it. The shell checks the
// arguments against their declared types before the handler runs; the handler answers through
// the reply exactly once, on the main thread, and may do so after it has returned.
struct CommandSpec {
  std::string name;
  std::vector<ArgumentSpec> arguments;
  std::function<void(App& app, const WindowPtr& window, const nlohmann::json& arguments,
                     CommandReply reply)>
      handler;
};

// Checks the arguments of a call against the command's declaration. Members the command does
// not declare are ignored; a declared member of the wrong type fails the call with a text that
// names the argument and the command.
Result<void> check_arguments(const CommandSpec& command, const nlohmann::json& arguments);

// Checks the sizes of the declared text arguments against their caps. A call over a cap fails
// with a text that names the argument, the command, the size and the cap.
Result<void> check_argument_sizes(const CommandSpec& command, const nlohmann::json& arguments);

// Reads a checked optional string argument.
std::optional<std::string> optional_string(const nlohmann::json& arguments,
                                           const std::string& name);

}  // namespace quorbit::shell
