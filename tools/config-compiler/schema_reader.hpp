#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace quorbit::config_compiler {

// Reads one JSON object of a configuration file strictly: every member must be known, every read
// member must have the expected type, and the path of the offending member goes into the error so
// a broken file names its own fault when the build stops.
class ObjectReader {
 public:
  ObjectReader(const nlohmann::json& object, std::string path);

  std::string string(const std::string& key);
  std::string string_or(const std::string& key, const std::string& fallback);
  std::optional<std::string> nullable_string(const std::string& key);
  bool boolean(const std::string& key);
  int positive_int(const std::string& key);
  std::vector<std::string> strings(const std::string& key);
  ObjectReader object(const std::string& key);
  const nlohmann::json& array(const std::string& key);
  bool has(const std::string& key) const;

  // Fails on any member that no read asked for.
  void finish() const;

  std::string path_of(const std::string& key) const { return path_ + "." + key; }

 private:
  const nlohmann::json& member(const std::string& key, nlohmann::json::value_t type,
                               const char* type_name);

  const nlohmann::json& object_;
  std::string path_;
  std::set<std::string> read_;
};

[[noreturn]] void fail(const std::string& message);

}  // namespace quorbit::config_compiler
