#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quorbit::updater {

// An Ed25519 public key in minisign's form: the key id names the key in every signature it makes.
struct PublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

// The key as a build carries it: the base64 text of a whole minisign public key file (its
// untrusted comment line and its key line).
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_file);

// The key id as minisign prints it (16 upper-case hex digits).
std::string key_id_text(const std::array<unsigned char, 8>& key_id);

// Checks a minisign signature file's text against the data. Only prehashed signatures ("ED":
// Ed25519 over the BLAKE2b-512 hash of the data) by this very key are accepted, and the trusted
// comment must carry a valid global signature, so it cannot be swapped. Gives that trusted
// comment.
std::expected<std::string, std::string> verify_signature(const PublicKey& key,
                                                         std::string_view signature_file,
                                                         std::span<const unsigned char> data);

}  // namespace quorbit::updater
