#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "updater/feed/update_feed.hpp"

namespace quorbit::updater {

// This machine's name in a manifest's "platforms": "linux-x86_64" or "linux-aarch64".
std::string_view current_platform();

// The newest version a manifest offers and its package for the platform. The package URL must be
// https and the version a semantic version.
std::expected<Update, std::string> parse_manifest(std::string_view text, std::string_view platform);

}  // namespace quorbit::updater
