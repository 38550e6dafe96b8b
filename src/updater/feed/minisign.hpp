#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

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

// The text's lines, each without its line break; a final line break ends the last line.
std::vector<std::string_view> lines_of(std::string_view text);

}  // namespace quorbit::updater
