/*
 * Validates the JSON arguments of a page's call against the command's declared list, and reads
 * single texts out of them. The type check and the size check each stop at the first failure and
 * return its text as the error. Absent, null and undeclared members pass both.
 */
#include "shell/commands.hpp"

#include <fmt/format.h>

namespace quorbit::shell {

Result<void> check_arguments(const CommandSpec& command, const nlohmann::json& arguments) {
  if (!arguments.is_object()) {
    return fail(fmt::format("invalid arguments for command `{}`: expected an object, got {}",
                            command.name, arguments.type_name()));
  }
  for (const auto& spec : command.arguments) {
    const auto found = arguments.find(spec.name);
    if (found == arguments.end() || found->is_null()) {
      continue;
    }
    switch (spec.type) {
      case ArgumentType::optional_string:
        if (!found->is_string()) {
          return fail(fmt::format(
              "invalid argument `{}` for command `{}`: expected a string or null, got {}",
              spec.name, command.name, found->type_name()));
        }
        break;
    }
  }
  return {};
}

Result<void> check_argument_sizes(const CommandSpec& command, const nlohmann::json& arguments) {
  for (const auto& spec : command.arguments) {
    if (spec.max_bytes == 0) {
      continue;
    }
    // Values that are not text are skipped, since check_arguments reports wrong types; find also
    // gives end() when the JSON is no object.
    const auto found = arguments.find(spec.name);
    if (found == arguments.end() || !found->is_string()) {
      continue;
    }
    // Taken by reference, so a huge text is measured without a copy. The size counts UTF-8 bytes,
    // and one equal to the cap passes.
    const std::size_t size = found->get_ref<const std::string&>().size();
    if (size > spec.max_bytes) {
      return fail(fmt::format("argument `{}` of command `{}` is too long: {} bytes, at most {}",
                              spec.name, command.name, size, spec.max_bytes));
    }
  }
  return {};
}

std::optional<std::string> optional_string(const nlohmann::json& arguments,
                                           const std::string& name) {
  // Absent, null and wrongly typed all read as no value, while an empty string remains a value.
  const auto found = arguments.find(name);
  if (found == arguments.end() || !found->is_string()) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

}  // namespace quorbit::shell
