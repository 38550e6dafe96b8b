#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "updater/feed/minisign.hpp"

namespace quorbit::updater {

// Checks a minisign signature file's text against the data. Only prehashed signatures ("ED":
// Ed25519 over the BLAKE2b-512 hash of the data) by this very key are accepted, and the trusted
// comment must carry a valid global signature, so it cannot be swapped. Gives that trusted
// comment.
std::expected<std::string, std::string> verify_signature(const PublicKey& key,
                                                         std::string_view signature_file,
                                                         std::span<const unsigned char> data);

}  // namespace quorbit::updater
