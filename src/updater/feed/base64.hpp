#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace quorbit::updater {

// Base64 as minisign writes it: the standard alphabet, padded to a multiple of four characters,
// nothing else (no line breaks, no spaces, no URL-safe letters, no bits set past the last byte).
// A key is compiled in and a signature comes from the feed, so anything looser is refused rather
// than guessed at.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text);

}  // namespace quorbit::updater
