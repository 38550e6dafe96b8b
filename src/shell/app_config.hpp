#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorbit::shell {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::string pre_release;  // without the leading '-'
  std::string build;        // without the leading '+'
};

// Semantic-version form: major.minor.patch, then "-pre" and "+build" when present.
std::string format_version(const Version& version);

// Where a window's first page comes from: the network, or a page shipped inside the program.
struct WindowUrl {
  enum class Kind { remote, bundled };
  Kind kind = Kind::remote;
  std::string value;
};

struct WindowDeclaration {
  std::string label;
  bool create_at_start = false;
  WindowUrl url;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  std::optional<std::string> user_agent;
  // False keeps timers of hidden, minimised and background pages at full rate.
  bool background_throttling = true;
};

struct SecuritySettings {
  std::vector<std::string> capabilities;
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
};

// The hosts and domain that URL policy is decided against; fixed per channel at build time.
struct HostSettings {
  std::string admin_domain;
  std::string admin_host;
  std::string update_host;
  std::string sign_in_host;
  std::vector<std::string> video_embed_hosts;
  std::string video_player_host;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string section_json;  // the section as written, compact: {"endpoints":[...],"pubkey":"..."}
};

struct PackageSettings {
  std::string name;
  std::string description;
  std::vector<std::string> icons;
  std::string minimum_system_version;
  std::string placeholder_page;             // the one page shipped inside the program
  std::span<const unsigned char> icon_png;  // the application icon, for windows and the tray
};

struct AppConfig {
  std::string product_name;
  Version version;
  std::string identifier;
  std::vector<WindowDeclaration> windows;
  SecuritySettings security;
  HostSettings hosts;
  UpdaterSettings updater;
  PackageSettings package;
};

// A page URL that a rule accepts: this scheme, exactly this host, any path.
struct RemotePagePattern {
  std::string scheme;
  std::string host;
};

// One compiled row of the access rules: the command may run when the calling window's label
// matches one of the glob patterns and the calling page matches one of the page patterns.
struct CommandRule {
  std::string command;
  std::string capability;
  std::vector<std::string> window_patterns;
  std::vector<RemotePagePattern> pages;
  bool bundled_pages = false;
};

struct AccessRules {
  std::vector<CommandRule> rules;
};

}  // namespace quorbit::shell
