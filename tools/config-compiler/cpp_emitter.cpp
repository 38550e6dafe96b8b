/*
 * Writes the validated configuration and access rules out as C++ source text. Small helpers turn
 * strings, lists, flags, windows and rules into initializer fragments, and emit_compiled_config
 * joins those into one template that defines two accessor functions. Everything is built in memory
 * and returned; the caller writes the file. The fragments have to agree with the field order of
 * the shell's types, because the generated code initializes those as aggregates.
 */
#include "cpp_emitter.hpp"

#include <fmt/format.h>

namespace quorbit::config_compiler {
namespace {

// A C++ string literal for any bytes. Octal escapes are used because they end after three
// digits, so the character that follows can never be read as part of the escape.
std::string literal(const std::string& text) {
  std::string out = "std::string(\"";
  // Taken as unsigned, so bytes from 0x80 up do not turn negative, which would put a minus sign
  // into the octal digits.
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("\\{:03o}", c);
    }
  }
  // The length counts the raw bytes, not the escaped ones. Passing it keeps zero bytes, at which a
  // plain literal would end: a, zero, b becomes std::string("a\000b", 3).
  out += fmt::format("\", {})", text.size());
  return out;
}

std::string literals(const std::vector<std::string>& texts) {
  std::string out = "{";
  for (const auto& text : texts) {
    // The comma after the last element is allowed in a braced list, so no element needs special
    // care. An empty list gives {}.
    out += literal(text) + ", ";
  }
  return out + "}";
}

std::string optional_literal(const std::optional<std::string>& text) {
  return text ? literal(*text) : std::string("std::nullopt");
}

std::string boolean(bool value) {
  return value ? "true" : "false";
}

std::string window(const WindowDeclaration& w) {
  const char* kind = w.url.kind == WindowUrl::Kind::remote ? "remote" : "bundled";
  // Designated initializers must follow the order in which WindowDeclaration declares its fields,
  // so a field moved there has to move here too. Doubled braces come out as single ones.
  return fmt::format(
      "    WindowDeclaration{{\n"
      "        .label = {},\n        .create_at_start = {},\n"
      "        .url = WindowUrl{{WindowUrl::Kind::{}, {}}},\n        .title = {},\n"
      "        .width = {}, .height = {}, .min_width = {}, .min_height = {},\n"
      "        .center = {},\n        .user_agent = {},\n        .background_throttling = {}}},\n",
      literal(w.label), boolean(w.create_at_start), kind, literal(w.url.value), literal(w.title),
      w.width, w.height, w.min_width, w.min_height, boolean(w.center),
      optional_literal(w.user_agent), boolean(w.background_throttling));
}

std::string rule(const CommandRule& r) {
  std::string pages = "{";
  for (const auto& page : r.pages) {
    pages += fmt::format("RemotePagePattern{{{}, {}}}, ", literal(page.scheme), literal(page.host));
  }
  pages += "}";
  // These values carry no field names. Their order has to stay that of CommandRule, or two strings
  // could change places and still compile.
  return fmt::format("    CommandRule{{{}, {}, {}, {}, {}}},\n", literal(r.command),
                     literal(r.capability), literals(r.window_patterns), pages,
                     boolean(r.bundled_pages));
}

}  // namespace

std::string emit_compiled_config(const AppConfig& config, const AccessRules& rules) {
  // The rows are built first and passed as arguments. The formatter does not scan arguments for
  // placeholders, so braces inside a title or page text do no harm.
  std::string windows;
  for (const auto& declaration : config.windows) {
    windows += window(declaration);
  }
  std::string rule_rows;
  for (const auto& row : rules.rules) {
    rule_rows += rule(row);
  }
  const Version& v = config.version;
  const HostSettings& h = config.hosts;
  const UpdaterSettings& u = config.updater;
  const PackageSettings& p = config.package;
  // In the generated code each accessor holds a function-local static, built on the first call and
  // returned by reference. app_icon_png is written as a name, not as data: the text declares it
  // extern, so the program has to define it elsewhere. The rules need two pairs of braces, one for
  // AccessRules and one for the list inside it.
  return fmt::format(
      "// Generated at build time from the channel's configuration files; edit those instead.\n"
      "#include \"app/compiled_config.hpp\"\n\n"
      "namespace quorbit::app {{\n"
      "using namespace quorbit::shell;\n\n"
      "extern const std::span<const unsigned char> app_icon_png;\n\n"
      "const AppConfig& compiled_app_config() {{\n"
      "  static const AppConfig config{{\n"
      "    .product_name = {},\n"
      "    .version = Version{{{}, {}, {}, {}, {}}},\n"
      "    .identifier = {},\n"
      "    .windows = {{\n{}    }},\n"
      "    .security = SecuritySettings{{{}, {}, {}}},\n"
      "    .hosts = HostSettings{{{}, {}, {}, {}, {}, {}}},\n"
      "    .updater = UpdaterSettings{{{}, {}, {}}},\n"
      "    .package = PackageSettings{{{}, {}, {}, {}, {}, app_icon_png}},\n"
      "  }};\n"
      "  return config;\n"
      "}}\n\n"
      "const AccessRules& compiled_access_rules() {{\n"
      "  static const AccessRules rules{{{{\n{}  }}}};\n"
      "  return rules;\n"
      "}}\n\n"
      "}}  // namespace quorbit::app\n",
      literal(config.product_name), v.major, v.minor, v.patch, literal(v.pre_release),
      literal(v.build), literal(config.identifier), windows, literals(config.security.capabilities),
      optional_literal(config.security.content_security_policy),
      boolean(config.security.freeze_prototype), literal(h.admin_domain), literal(h.admin_host),
      literal(h.update_host), literal(h.sign_in_host), literals(h.video_embed_hosts),
      literal(h.video_player_host), literals(u.endpoints), literal(u.pubkey),
      literal(u.section_json), literal(p.name), literal(p.description), literals(p.icons),
      literal(p.minimum_system_version), literal(p.placeholder_page), rule_rows);
}

}  // namespace quorbit::config_compiler
