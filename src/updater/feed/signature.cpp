/*
 * Checks a four-line minisign signature text against a key and the data it should cover. Shape,
 * algorithm and key id are looked at first; then come two Ed25519 checks, one over the data's hash
 * and one over that signature joined with the trusted comment. The comment is given back only
 * after both hold, so a caller gets no text the key did not sign.
 */
#include "updater/feed/signature.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "updater/feed/base64.hpp"

namespace quorbit::updater {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// 74 bytes once decoded: the algorithm tag at 0, the key id at 2 and the Ed25519 signature from 10
// on.
constexpr std::size_t SIGNATURE_LINE_BYTES = 2 + 8 + crypto_sign_BYTES;

void require_sodium() {
  // Initialising twice is harmless; failing means no safe random source, which never happens on
  // a working Linux system, and verification must not go on without it.
  if (sodium_init() < 0) {
    std::abort();
  }
}

}  // namespace

std::expected<std::string, std::string> verify_signature(const PublicKey& key,
                                                         std::string_view signature_file,
                                                         std::span<const unsigned char> data) {
  require_sodium();
  const auto lines = lines_of(signature_file);
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) ||
      !lines[2].starts_with(TRUSTED_PREFIX)) {
    return std::unexpected("the signature is not a minisign signature");
  }
  const auto signature_line = decode_base64(lines[1]);
  const auto global_signature = decode_base64(lines[3]);
  // The sizes must be settled before the fixed offsets below are read: crypto_sign_verify_detached
  // takes no length for the signature and would read past the end of a short one.
  if (!signature_line || signature_line->size() != SIGNATURE_LINE_BYTES || !global_signature ||
      global_signature->size() != crypto_sign_BYTES) {
    return std::unexpected("the signature is not a minisign signature");
  }
  const auto algorithm = std::string_view(reinterpret_cast<const char*>(signature_line->data()), 2);
  if (algorithm == "Ed") {
    return std::unexpected("the signature is a legacy one, not prehashed");
  }
  if (algorithm != "ED") {
    return std::unexpected("the signature's algorithm is unknown");
  }
  std::array<unsigned char, 8> key_id{};
  std::copy_n(signature_line->begin() + 2, key_id.size(), key_id.begin());
  if (key_id != key.key_id) {
    return std::unexpected(fmt::format("the signature is by key {}, not by the update key {}",
                                       key_id_text(key_id), key_id_text(key.key_id)));
  }
  const unsigned char* signature = signature_line->data() + 10;

  // The output length is a parameter of BLAKE2b, so a shorter buffer would give a different hash,
  // not a prefix of this one, and no signature would match.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
  if (crypto_sign_verify_detached(signature, hash.data(), hash.size(), key.key.data()) != 0) {
    return std::unexpected("the signature does not match the package");
  }

  const auto trusted_comment = lines[2].substr(TRUSTED_PREFIX.size());
  // The global signature covers the 64 raw signature bytes, without tag and key id, followed by
  // the comment without its prefix. That ties the comment to this one signature.
  std::vector<unsigned char> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
  if (crypto_sign_verify_detached(global_signature->data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return std::unexpected("the signature's trusted comment does not verify");
  }
  return std::string(trusted_comment);
}

}  // namespace quorbit::updater
