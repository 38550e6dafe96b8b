/*
 * Turns a manifest's JSON text into an Update for one platform, or into a message saying what is
 * wrong. Checks run from the outside in: the document, its top-level strings, the version, then
 * the platform's entry and its package URL. The first failure ends the parse, so a caller never
 * gets a half-filled Update.
 */
#include "updater/feed/manifest.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "updater/feed/semver.hpp"

namespace quorbit::updater {
namespace {

std::expected<std::string, std::string> string_member(const nlohmann::json& object,
                                                      std::string_view name, bool required) {
  const auto found = object.find(name);
  if (found == object.end()) {
    if (required) {
      return std::unexpected(fmt::format("the manifest has no \"{}\"", name));
    }
    // An absent optional member reads as empty text; one that is present but null or a number is
    // still refused below.
    return std::string();
  }
  if (!found->is_string()) {
    return std::unexpected(fmt::format("the manifest's \"{}\" is not a string", name));
  }
  return found->get<std::string>();
}

}  // namespace

std::string_view current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
#error "updates are published for x86-64 and AArch64 only"
#endif
}

std::expected<Update, std::string> parse_manifest(std::string_view text,
                                                  std::string_view platform) {
  // With exceptions turned off, bad JSON gives a discarded value, which is no object and so fails
  // the next check too.
  const auto manifest = nlohmann::json::parse(text, nullptr, false);
  if (!manifest.is_object()) {
    return std::unexpected("the manifest is not a JSON object");
  }
  Update update;
  // Each row pairs a place in `update` with its member name, so these strings share one check and
  // one way to fail.
  for (auto [field, name, required] : {std::tuple{&update.version, "version", true},
                                       std::tuple{&update.pub_date, "pub_date", false},
                                       std::tuple{&update.notes, "notes", false}}) {
    auto value = string_member(manifest, name, required);
    if (!value) {
      return std::unexpected(value.error());
    }
    *field = std::move(*value);
  }
  if (!parse_semver(update.version)) {
    return std::unexpected(
        fmt::format("the manifest's version \"{}\" is not a semantic version", update.version));
  }
  const auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) {
    return std::unexpected("the manifest has no \"platforms\" object");
  }
  const auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object()) {
    return std::unexpected(fmt::format("the manifest has no package for {}", platform));
  }
  for (auto [field, name] :
       {std::pair{&update.package_url, "url"}, std::pair{&update.signature, "signature"}}) {
    auto value = string_member(*entry, name, true);
    if (!value) {
      // Names the platform, since string_member() speaks only of "the manifest".
      return std::unexpected(fmt::format("{} (for {})", value.error(), platform));
    }
    *field = std::move(*value);
  }
  if (!update.package_url.starts_with("https://")) {
    return std::unexpected(
        fmt::format("the package URL \"{}\" is not an https URL", update.package_url));
  }
  return update;
}

}  // namespace quorbit::updater
