/*
 * Turns one JSON object into typed values and ends the program at the first mismatch. Typed reads
 * go through one lookup that records the key, then checks presence and type. The closing check
 * compares the object's keys with that record, so it must come after the last read. The JSON is
 * held by reference and must outlive the reader.
 */
#include "schema_reader.hpp"

#include <fmt/format.h>

#include <cstdlib>

namespace quorbit::config_compiler {

void fail(const std::string& message) {
  fmt::print(stderr, "configuration error: {}\n", message);
  std::exit(EXIT_FAILURE);
}

ObjectReader::ObjectReader(const nlohmann::json& object, std::string path)
    : object_(object), path_(std::move(path)) {
  if (!object_.is_object()) {
    fail(fmt::format("{} must be an object", path_));
  }
}

// Does not record the key, so a member that is only tested here still counts as unknown in
// finish().
bool ObjectReader::has(const std::string& key) const {
  return object_.contains(key);
}

const nlohmann::json& ObjectReader::member(const std::string& key, nlohmann::json::value_t type,
                                           const char* type_name) {
  read_.insert(key);
  const auto found = object_.find(key);
  if (found == object_.end()) {
    fail(fmt::format("{} is missing", path_of(key)));
  }
  const bool integer_wanted = type == nlohmann::json::value_t::number_integer;
  // The parser stores 5 as number_unsigned and -5 as number_integer, so comparing type() alone
  // would reject 5.
  const bool type_ok = integer_wanted ? found->is_number_integer() : found->type() == type;
  if (!type_ok) {
    fail(fmt::format("{} must be {}", path_of(key), type_name));
  }
  return *found;
}

std::string ObjectReader::string(const std::string& key) {
  return member(key, nlohmann::json::value_t::string, "a string").get<std::string>();
}

std::string ObjectReader::string_or(const std::string& key, const std::string& fallback) {
  // Only absence gives the fallback; an explicit null reaches string() and fails.
  return has(key) ? string(key) : fallback;
}

std::optional<std::string> ObjectReader::nullable_string(const std::string& key) {
  // A null member returns before member() could record it, and finish() would then reject the key.
  read_.insert(key);
  const auto found = object_.find(key);
  if (found == object_.end() || found->is_null()) {
    return std::nullopt;
  }
  return string(key);
}

bool ObjectReader::boolean(const std::string& key) {
  return member(key, nlohmann::json::value_t::boolean, "true or false").get<bool>();
}

int ObjectReader::positive_int(const std::string& key) {
  const auto& value = member(key, nlohmann::json::value_t::number_integer, "an integer");
  const auto number = value.get<long long>();
  // 100000 passes and 100001 fails, which also keeps the cast to int lossless.
  if (number <= 0 || number > 100000) {
    fail(fmt::format("{} must be a positive size", path_of(key)));
  }
  return static_cast<int>(number);
}

std::vector<std::string> ObjectReader::strings(const std::string& key) {
  const auto& list = member(key, nlohmann::json::value_t::array, "an array of strings");
  std::vector<std::string> result;
  for (const auto& item : list) {
    if (!item.is_string()) {
      fail(fmt::format("{} must hold only strings", path_of(key)));
    }
    result.push_back(item.get<std::string>());
  }
  return result;
}

ObjectReader ObjectReader::object(const std::string& key) {
  // The child keeps its own record of reads, so it needs its own finish() call.
  return ObjectReader(member(key, nlohmann::json::value_t::object, "an object"), path_of(key));
}

const nlohmann::json& ObjectReader::array(const std::string& key) {
  // Elements are not checked here; that is left to the caller.
  return member(key, nlohmann::json::value_t::array, "an array");
}

void ObjectReader::finish() const {
  for (const auto& [key, value] : object_.items()) {
    if (!read_.contains(key)) {
      fail(fmt::format("{} is not a known setting", path_of(key)));
    }
  }
}

}  // namespace quorbit::config_compiler
