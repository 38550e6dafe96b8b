// Turns the channel's configuration record and access rules into C++ data at build time, so a
// malformed file stops the build and the program reads nothing from disk when it runs.
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "cpp_emitter.hpp"
#include "schema_reader.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace quorbit::config_compiler;

namespace {

// The paths given on the command line. Apart from the capability files, of which there may be
// several, parse_arguments refuses to go on while one is empty.
struct Arguments {
  fs::path app;
  fs::path permissions;
  std::vector<fs::path> capabilities;
  fs::path config_dir;
  fs::path output;
};

// Reads the file in binary mode, so the bytes arrive unchanged. An empty file gives an empty
// string, which read_json then refuses as invalid JSON.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fail(fmt::format("cannot read {}", path.string()));
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

json read_json(const fs::path& path) {
  // With exceptions off, a syntax error yields a discarded value instead of a throw. That lets the
  // message name the file.
  json document = json::parse(read_file(path), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    fail(fmt::format("{} is not valid JSON", path.string()));
  }
  return document;
}

// Splits a semantic version into its five parts: 2.0.3-beta.1+7 gives 2, 0, 3, "beta.1" and "7". A
// part that is absent becomes an empty string. Leading zeros are refused, so 02.0.3 fails.
Version parse_version(const std::string& text, const std::string& where) {
  static const std::regex pattern(
      R"(^(0|[1-9][0-9]{0,8})\.(0|[1-9][0-9]{0,8})\.(0|[1-9][0-9]{0,8}))"
      R"((?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?$)");
  std::smatch match;
  if (!std::regex_match(text, match, pattern)) {
    fail(fmt::format("{} must be a semantic version such as 2.0.3, not \"{}\"", where, text));
  }
  // The pattern allows at most nine digits per number, so the largest is 999999999 and the cast to
  // 32 bits loses nothing. This line relies on fail() not returning, since the groups are empty
  // without a match.
  return Version{static_cast<std::uint32_t>(std::stoul(match[1])),
                 static_cast<std::uint32_t>(std::stoul(match[2])),
                 static_cast<std::uint32_t>(std::stoul(match[3])), match[4], match[5]};
}

// Accepts dot-separated parts of lower-case letters, digits and inner hyphens. Empty text, a port,
// a wildcard, a trailing dot and a part such as "a-" are refused.
void require_host(const std::string& host, const std::string& where) {
  static const std::regex pattern(
      R"(^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)*$)");
  if (!std::regex_match(host, pattern)) {
    fail(fmt::format("{} must be a lower-case host name, not \"{}\"", where, host));
  }
}

// Copies one entry of the windows list into a declaration. The reader's finish() comes after the
// last key has been read, as in the other read functions here.
WindowDeclaration read_window(ObjectReader window) {
  WindowDeclaration declaration;
  declaration.label = window.string("label");
  declaration.create_at_start = window.boolean("create");
  const std::string url = window.string("url");
  // The kind is derived from the text, not read from a key: a URL containing "://" is remote, and
  // something like index.html is bundled.
  declaration.url.kind =
      url.find("://") == std::string::npos ? WindowUrl::Kind::bundled : WindowUrl::Kind::remote;
  declaration.url.value = url;
  declaration.title = window.string("title");
  declaration.width = window.positive_int("width");
  declaration.height = window.positive_int("height");
  declaration.min_width = window.positive_int("min_width");
  declaration.min_height = window.positive_int("min_height");
  declaration.center = window.boolean("center");
  declaration.user_agent = window.nullable_string("user_agent");
  const std::string throttling = window.string("background_throttling");
  // Just these two words are accepted, so a misspelt value is reported instead of being taken for
  // disabled by the comparison below.
  if (throttling != "disabled" && throttling != "enabled") {
    fail(fmt::format("{} must be \"disabled\" or \"enabled\"",
                     window.path_of("background_throttling")));
  }
  declaration.background_throttling = throttling == "enabled";
  window.finish();
  return declaration;
}

HostSettings read_hosts(ObjectReader settings) {
  HostSettings hosts;
  hosts.admin_domain = settings.string("admin_domain");
  hosts.admin_host = settings.string("admin_host");
  hosts.update_host = settings.string("update_host");
  hosts.sign_in_host = settings.string("sign_in_host");
  hosts.video_embed_hosts = settings.strings("video_embed_hosts");
  hosts.video_player_host = settings.string("video_player_host");
  settings.finish();
  // Pointers let one loop check the five single hosts without copying them. The embed hosts are a
  // list and get their own loop, with their own name in the message.
  for (const auto* host : {&hosts.admin_domain, &hosts.admin_host, &hosts.update_host,
                           &hosts.sign_in_host, &hosts.video_player_host}) {
    require_host(*host, "settings");
  }
  for (const auto& host : hosts.video_embed_hosts) {
    require_host(host, "settings.video_embed_hosts");
  }
  return hosts;
}

// Takes the same section twice: through the reader for the single keys, and as raw JSON to be kept
// whole in section_json. Both arguments must therefore come from the same object.
UpdaterSettings read_updater(ObjectReader updater, const json& section) {
  UpdaterSettings settings;
  settings.endpoints = updater.strings("endpoints");
  settings.pubkey = updater.string("pubkey");
  updater.finish();
  for (const auto& endpoint : settings.endpoints) {
    if (!endpoint.starts_with("https://")) {
      fail(fmt::format("updater endpoint \"{}\" must be an https URL", endpoint));
    }
  }
  // An empty key passes. Spaces and line breaks do not, so the key has to stand on one line.
  static const std::regex base64(R"(^[A-Za-z0-9+/]*={0,2}$)");
  if (!std::regex_match(settings.pubkey, base64)) {
    fail("updater.pubkey must be Base64 text or empty");
  }
  // dump() writes compact JSON with the keys sorted, so spacing and key order can differ from the
  // file.
  settings.section_json = section.dump();
  return settings;
}

PackageSettings read_package(ObjectReader package, const fs::path& config_dir) {
  PackageSettings settings;
  settings.name = package.string("name");
  settings.description = package.string("description");
  settings.icons = package.strings("icons");
  settings.minimum_system_version = package.string("minimum_system_version");
  // dist and the icon paths are taken relative to the configuration directory, not to the
  // directory the tool is started in.
  const fs::path dist = config_dir / package.string("dist");
  package.finish();
  // The icons are checked for existence and not read; the settings keep their names as written.
  for (const auto& icon : settings.icons) {
    if (!fs::is_regular_file(config_dir / icon)) {
      fail(fmt::format("icon {} does not exist under {}", icon, config_dir.string()));
    }
  }
  // The whole start page is stored as text, so the program needs no copy of it on disk. A missing
  // index.html ends in read_file's message.
  settings.placeholder_page = read_file(dist / "index.html");
  return settings;
}

// Reads the main record section by section, handing each nested object to the function that checks
// it. The first problem found goes to fail(), so a configuration that is returned has passed the
// checks on this path.
AppConfig read_app(const fs::path& path, const fs::path& config_dir) {
  const json document = read_json(path);
  ObjectReader app(document, "app");
  AppConfig config;
  config.product_name = app.string("product_name");
  config.version = parse_version(app.string("version"), "app.version");
  config.identifier = app.string("identifier");
  // Asks for at least two parts joined by dots: "io.example" passes, "example" alone does not.
  static const std::regex identifier(R"(^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$)");
  if (!std::regex_match(config.identifier, identifier)) {
    fail(fmt::format("app.identifier must be in reverse-domain form, not \"{}\"",
                     config.identifier));
  }
  for (const auto& window : app.array("windows")) {
    config.windows.push_back(read_window(ObjectReader(window, "app.windows[]")));
  }
  ObjectReader security = app.object("security");
  config.security.capabilities = security.strings("capabilities");
  config.security.content_security_policy = security.nullable_string("csp");
  config.security.freeze_prototype = security.boolean("freeze_prototype");
  security.finish();
  config.hosts = read_hosts(app.object("settings"));
  config.updater = read_updater(app.object("updater"), document.at("updater"));
  config.package = read_package(app.object("package"), config_dir);
  app.finish();
  if (config.product_name.empty()) {
    fail("app.product_name must not be empty");
  }
  return config;
}

// One named permission: a list of commands and whether it allows or denies them. Deny permissions
// are kept in the table so that read_capability can tell them from unknown names and say why they
// cannot be granted.
struct Permission {
  bool allows = true;
  std::vector<std::string> commands;
};

std::map<std::string, Permission> read_permissions(const fs::path& path) {
  const json document = read_json(path);
  if (!document.is_object()) {
    fail(fmt::format("{} must be an object of permissions", path.string()));
  }
  std::map<std::string, Permission> permissions;
  for (const auto& [name, body] : document.items()) {
    ObjectReader permission(body, "permissions." + name);
    const bool allows = permission.has("allow");
    const bool denies = permission.has("deny");
    // Equal flags mean that both keys are present or neither is, so one comparison refuses both
    // mistakes.
    if (allows == denies) {
      fail(fmt::format("permission {} must have exactly one of allow and deny", name));
    }
    permissions[name] = Permission{allows, permission.strings(allows ? "allow" : "deny")};
    permission.finish();
  }
  return permissions;
}

RemotePagePattern parse_page_pattern(const std::string& pattern, const std::string& where) {
  static const std::regex shape(R"(^(https|http)://([^/*]+)/\*$)");
  std::smatch match;
  if (!std::regex_match(pattern, match, shape)) {
    fail(fmt::format("{}: page pattern \"{}\" must read scheme://host/*", where, pattern));
  }
  // The shape above lets through anything but a slash or star as the host. This stricter check
  // then refuses ports and upper-case letters.
  require_host(match[2], where);
  return RemotePagePattern{match[1], match[2]};
}

// Turns one capability file into flat rules, one for each command of each granted permission. Two
// permissions with 2 and 3 commands give 5 rules, which share the same windows, pages and bundled
// flag.
std::vector<CommandRule> read_capability(const fs::path& path,
                                         const std::map<std::string, Permission>& permissions,
                                         std::string& identifier) {
  const json document = read_json(path);
  ObjectReader capability(document, path.filename().string());
  identifier = capability.string("identifier");
  // The description is optional, and its value is dropped; nothing of it reaches the rules.
  capability.string_or("description", "");
  const auto windows = capability.strings("windows");
  ObjectReader remote = capability.object("remote");
  std::vector<RemotePagePattern> pages;
  for (const auto& url : remote.strings("urls")) {
    pages.push_back(parse_page_pattern(url, identifier));
  }
  remote.finish();
  const bool bundled = capability.boolean("local");
  const auto granted = capability.strings("permissions");
  capability.finish();
  if (windows.empty()) {
    fail(fmt::format("capability {} names no window", identifier));
  }
  std::vector<CommandRule> rules;
  for (const auto& name : granted) {
    const auto found = permissions.find(name);
    // The lookups below dereference found, so fail() must not return here.
    if (found == permissions.end()) {
      fail(fmt::format("capability {} grants unknown permission {}", identifier, name));
    }
    // Rules can do nothing but allow. A deny permission has no form in the output, so granting one
    // is an error instead of being silently skipped.
    if (!found->second.allows) {
      fail(
          fmt::format("capability {} uses deny permission {}; every command without an allow "
                      "rule is refused already",
                      identifier, name));
    }
    for (const auto& command : found->second.commands) {
      rules.push_back(CommandRule{command, identifier, windows, pages, bundled});
    }
  }
  return rules;
}

// Reads flag and value pairs in any order. A repeated --capability adds a file, while repeating
// another flag replaces its earlier value.
Arguments parse_arguments(int argc, char** argv) {
  Arguments arguments;
  // Stops when no value follows, so a lone last flag is passed over here and caught by the count
  // check below.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const fs::path value = argv[i + 1];
    if (flag == "--app") {
      arguments.app = value;
    } else if (flag == "--permissions") {
      arguments.permissions = value;
    } else if (flag == "--capability") {
      arguments.capabilities.push_back(value);
    } else if (flag == "--config-dir") {
      arguments.config_dir = value;
    } else if (flag == "--output") {
      arguments.output = value;
    } else {
      fail("unknown argument " + flag);
    }
  }
  // argc counts the program name too, so complete pairs make it odd: four pairs give 9. An even
  // count means a flag without its value. --capability is not required here; a capability the
  // configuration names without a file for it is caught in main.
  if (arguments.app.empty() || arguments.permissions.empty() || arguments.output.empty() ||
      arguments.config_dir.empty() || argc % 2 == 0) {
    fail(
        "usage: quorbit-config-compiler --app F --permissions F --capability F... "
        "--config-dir D --output F");
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  // The configuration is read first, because its list of active capabilities decides which rules
  // are kept further down.
  const Arguments arguments = parse_arguments(argc, argv);
  const AppConfig config = read_app(arguments.app, arguments.config_dir);
  const auto permissions = read_permissions(arguments.permissions);

  AccessRules rules;
  std::vector<std::string> known;
  for (const auto& path : arguments.capabilities) {
    std::string identifier;
    // A capability file is read and checked in full even if it turns out to be inactive, so a
    // mistake in it stops the build as well.
    auto compiled = read_capability(path, permissions, identifier);
    // Recorded whether active or not, since the check after the loop asks if a file exists for a
    // name.
    known.push_back(identifier);
    const auto& active = config.security.capabilities;
    // Rules of a capability that the configuration does not list are left out of the output.
    if (std::find(active.begin(), active.end(), identifier) != active.end()) {
      rules.rules.insert(rules.rules.end(), compiled.begin(), compiled.end());
    }
  }
  // The opposite direction: a listed name without a file would otherwise just yield no rules, and
  // its commands would be refused when the program runs.
  for (const auto& name : config.security.capabilities) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      fail(fmt::format("app.security.capabilities names {}, which no capability file defines",
                       name));
    }
  }

  const std::string source = emit_compiled_config(config, rules);
  // Written beside the output, so the rename stays within one directory. The inner block closes
  // the stream before that rename.
  const fs::path temporary = arguments.output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary);
    out << source;
    if (!out) {
      fail(fmt::format("cannot write {}", temporary.string()));
    }
  }
  // Until this line the previous output is untouched, so a run that stops earlier leaves it as it
  // was. A failing rename throws, which also ends the tool with an error.
  fs::rename(temporary, arguments.output);
  return 0;
}
