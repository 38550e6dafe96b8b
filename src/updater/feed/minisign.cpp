/*
 * Reads a minisign public key wrapped in base64 twice: the outer layer holds the whole key file,
 * and the file's second line is base64 again. Line splitting and key id printing are helpers that
 * stand on their own.
 */
#include "updater/feed/minisign.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "updater/feed/base64.hpp"

namespace quorbit::updater {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
// "Ed", the key id, the key.
constexpr std::size_t KEY_LINE_BYTES = 2 + sizeof(PublicKey::key_id) + sizeof(PublicKey::key);

}  // namespace

// Accepts LF and CRLF endings. A final line break adds no empty line: "a\nb\n" gives two lines.
// The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto at = text.find('\n');
    auto line = text.substr(0, at);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (at == std::string_view::npos) {
      break;
    }
    text.remove_prefix(at + 1);
  }
  return lines;
}

std::string key_id_text(const std::array<unsigned char, 8>& key_id) {
  // minisign stores the id little-endian and prints it as one 64-bit number.
  std::string text;
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
    text += fmt::format("{:02X}", *byte);
  }
  return text;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_file) {
  // Must stay alive to the end, as `lines` only points into it.
  const auto file = decode_base64(base64_file);
  if (!file) {
    return std::unexpected("it is not base64 text");
  }
  const auto lines =
      lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
  if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX)) {
    return std::unexpected("it is not a minisign public key file (a comment line, a key line)");
  }
  const auto key_line = decode_base64(lines[1]);
  if (!key_line || key_line->size() != KEY_LINE_BYTES || (*key_line)[0] != 'E' ||
      (*key_line)[1] != 'd') {
    return std::unexpected("its key line is not an Ed25519 minisign key");
  }
  PublicKey key;
  std::copy_n(key_line->begin() + 2, key.key_id.size(), key.key_id.begin());
  // "Ed" takes 2 bytes and the key id 8, so the key starts at byte 10.
  std::copy_n(key_line->begin() + 10, key.key.size(), key.key.begin());
  return key;
}

}  // namespace quorbit::updater
