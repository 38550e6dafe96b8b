/*
 * Checks public key parsing, signature verification and the rule that ties a signed package to the
 * release on offer. One key and signature made by the minisign program anchor the format; the
 * others come from Signer, which draws a random key pair and id and writes the same text forms. A
 * package passes two steps here: verify_signature checks the bytes and hands back the trusted
 * comment, then check_release_comment holds that comment against the version, the URL and the
 * build target.
 */
#include "updater/feed/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "expect_verdict.hpp"
#include "updater/feed/signature.hpp"
#include "updater/installation/release_comment.hpp"

namespace quorbit::updater {
namespace {

// Made by the minisign program: a key, the signature of "hello\n" with the trusted comment
// "file:f".
constexpr const char* MINISIGN_KEY =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREREOURDODRFNEQwODdCNwpSV1MzaDlEa2hOel"
    "ozWEhJUGwzMkdaN2FSS05qc0pOY212MlFOSzI1SlI5MVFmYktxazExYjRSUAo=";
constexpr const char* MINISIGN_SIGNATURE =
    "untrusted comment: signature from minisign secret key\n"
    "RUS3h9DkhNzZ3UjS2hSwJ+ZB6Reunbg3fjExcuS3PeOgfgFrO8kvHAZYPxRm26vugHrbPcGWeNJK9jViHHeUqwXmLMuixj"
    "5GbwA=\n"
    "trusted comment: file:f\n"
    "72/UocPt4iOVorFwRFhZ61z/l6png4kitIfQy3yKrrPsswojFryLGExZaf41PwviwlSNdBSUAoz/FSPXbESRCw==\n";

std::vector<unsigned char> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// The encoded length counts the NUL that sodium_bin2base64 writes at the end, so three bytes need
// a buffer of five characters, and dropping the last one leaves the four of the text.
std::string base64(const std::vector<unsigned char>& data) {
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Signs as minisign does, with a few knobs to make the signatures it must refuse.
struct Signer {
  // sodium_init returns 1 when the library is already initialised, as for the second Signer in one
  // process, so anything from 0 up is a success.
  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key.data(), secret_key.data());
    randombytes_buf(key_id.data(), key_id.size());
  }

  // The key line holds 2 tag bytes, 8 id bytes and 32 key bytes: 42 bytes, or 56 characters of
  // base64. The whole two-line file is then encoded once more, which is the form parse_public_key
  // reads.
  std::string public_key_text() const {
    std::vector<unsigned char> line = {'E', 'd'};
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), public_key.begin(), public_key.end());
    const std::string file = "untrusted comment: minisign public key\n" + base64(line) + "\n";
    return base64(bytes_of(file));
  }

  std::string sign(const std::vector<unsigned char>& data, bool prehashed = true,
                   const std::string& comment = "timestamp:1 file:package.tar.gz") const {
    std::vector<unsigned char> message = data;
    if (prehashed) {
      // The signed message becomes the 64-byte BLAKE2b hash of the data. The hash reads from data,
      // because assign has just overwritten the copy in message.
      message.assign(crypto_generichash_BYTES_MAX, 0);
      crypto_generichash(message.data(), message.size(), data.data(), data.size(), nullptr, 0);
    }
    std::vector<unsigned char> signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                         secret_key.data());
    // The tag follows the same flag as the message, so a legacy signature is a genuine one and can
    // be refused for its kind alone.
    std::vector<unsigned char> line = {'E', static_cast<unsigned char>(prehashed ? 'D' : 'd')};
    line.insert(line.end(), key_id.begin(), key_id.end());
    line.insert(line.end(), signature.begin(), signature.end());
    // The second signature covers the 64 bytes of the first followed by the comment text, without
    // its "trusted comment: " label or line end. This binds the comment to this one signature.
    std::vector<unsigned char> global_message = signature;
    global_message.insert(global_message.end(), comment.begin(), comment.end());
    std::vector<unsigned char> global(crypto_sign_BYTES);
    crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(),
                         secret_key.data());
    return "untrusted comment: signature from minisign secret key\n" + base64(line) +
           "\ntrusted comment: " + comment + "\n" + base64(global) + "\n";
  }

  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};
  std::array<unsigned char, 8> key_id{};
};

TEST(Minisign, ASignatureMadeByMinisignVerifies) {
  const auto key = parse_public_key(MINISIGN_KEY);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "DDD9DC84E4D087B7");
  // Both texts are six bytes long, so the second is refused for its content and not for its
  // length.
  EXPECT_TRUE(verify_signature(*key, MINISIGN_SIGNATURE, bytes_of("hello\n")));
  EXPECT_FALSE(verify_signature(*key, MINISIGN_SIGNATURE, bytes_of("hello!")));
}

TEST(Minisign, OnlyPrehashedSignaturesOfTheUpdateKeyOverTheWholeDataAreAccepted) {
  const Signer signer;
  const Signer other;
  const auto key = parse_public_key(signer.public_key_text());
  ASSERT_TRUE(key) << key.error();
  const auto data = bytes_of(std::string(100000, 'q'));
  auto tampered = data;
  // One flipped bit at offset 5000 and one byte cut from the end: a check that read just a part of
  // the data from its start would let at least the shorter copy through.
  tampered[5000] ^= 1;
  const auto truncated = std::vector<unsigned char>(data.begin(), data.end() - 1);
  const auto good = signer.sign(data);

  // A signature by another key carrying this key's id must fail on the signature itself.
  Signer impostor = other;
  // The copy keeps the key pair of other and takes the id alone. The row "another key's id" uses
  // other unchanged and is refused for the id instead.
  impostor.key_id = signer.key_id;

  std::string forged_comment = good;
  // Changes four letters of the trusted comment and nothing else. The package signature still
  // matches, so the signature over the comment has to catch it.
  forged_comment.replace(forged_comment.find("file:package"), 4, "FILE");

  struct Case {
    const char* name;
    std::string signature;
    std::vector<unsigned char> data;
    const char* error;  // nullptr: accepted
  };
  // In the row "three lines" the search starts at size() - 2, just before the final newline. It
  // therefore finds the newline that ends the third line, and the cut takes off the comment's
  // signature alone.
  const Case cases[] = {
      {"good", good, data, nullptr},
      {"tampered data", good, tampered, "the signature does not match the package"},
      {"truncated data", good, truncated, "the signature does not match the package"},
      {"another key's id", other.sign(data), data, "not by the update key"},
      {"another key with this id", impostor.sign(data), data,
       "the signature does not match the package"},
      {"legacy, not prehashed", signer.sign(data, false), data, "legacy"},
      {"changed trusted comment", forged_comment, data, "trusted comment does not verify"},
      {"empty text", "", data, "not a minisign signature"},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1), data,
       "not a minisign signature"},
      {"broken base64", "untrusted comment: x\n!!!\ntrusted comment: y\nAAAA\n", data,
       "not a minisign signature"},
  };
  for (const auto& c : cases) {
    testing::expect_verdict(verify_signature(*key, c.signature, c.data), c.name, c.error);
  }
}

TEST(Minisign, ThePackageIsAcceptedOnlyForTheReleaseItsSignedCommentNames) {
  const Signer signer;
  const auto key = parse_public_key(signer.public_key_text());
  ASSERT_TRUE(key) << key.error();
  const auto data = bytes_of("package");
  const std::string feed = "https://updates.quorbit.io/desktop/prod/";
  const std::string url = feed + "quorbit-desktop-3.0.0-prod-linux-x86_64.tar.gz";
  const std::string comment =
      "quorbit-desktop 3.0.0 quorbit-desktop-3.0.0-prod-linux-x86_64.tar.gz";
  struct Case {
    const char* name;
    std::string comment;
    std::string url;
    const char* error;  // nullptr: accepted
  };
  // Each comment is signed with the right key over the right data, so a refusal can come from
  // check_release_comment alone. The comment must be the product, the version and the URL's file
  // name without its query. The name must then fit the build:
  // quorbit-desktop-3.0.0-beta-linux-x86_64.tar.gz leaves beta-linux-x86_64, which is not
  // prod-linux-x86_64.
  const Case cases[] = {
      {"the release offered", comment, url, nullptr},
      {"a query after the file name", comment, url + "?mirror=2", nullptr},
      {"an older release replayed under the new version",
       "quorbit-desktop 2.0.3 quorbit-desktop-2.0.3-prod-linux-x86_64.tar.gz", url,
       "does not name version 3.0.0 and file quorbit-desktop-3.0.0-prod-linux-x86_64.tar.gz"},
      {"an older release renamed",
       "quorbit-desktop 2.0.3 quorbit-desktop-3.0.0-prod-linux-x86_64.tar.gz", url,
       "an older release replayed"},
      {"the right version, another platform's file",
       "quorbit-desktop 3.0.0 quorbit-desktop-3.0.0-prod-linux-aarch64.tar.gz", url,
       "does not name"},
      {"another platform's package served under its own name",
       "quorbit-desktop 3.0.0 quorbit-desktop-3.0.0-prod-linux-aarch64.tar.gz",
       feed + "quorbit-desktop-3.0.0-prod-linux-aarch64.tar.gz",
       "is built for prod-linux-aarch64, not for this build's prod-linux-x86_64"},
      {"a beta package offered to a production build",
       "quorbit-desktop 3.0.0 quorbit-desktop-3.0.0-beta-linux-x86_64.tar.gz",
       feed + "quorbit-desktop-3.0.0-beta-linux-x86_64.tar.gz",
       "is built for beta-linux-x86_64, not for this build's prod-linux-x86_64"},
      {"a name that says no channel",
       "quorbit-desktop 3.0.0 quorbit-desktop-3.0.0-linux-x86_64.tar.gz",
       feed + "quorbit-desktop-3.0.0-linux-x86_64.tar.gz", "is built for linux-x86_64"},
      {"a name of another form", "quorbit-desktop 3.0.0 package.tar.gz", feed + "package.tar.gz",
       "is built for another channel or platform"},
      {"a comment with more after it", comment + " extra", url, "does not name"},
      {"minisign's default comment",
       "timestamp:1 file:quorbit-desktop-3.0.0-prod-linux-x86_64.tar.gz", url, "does not name"},
  };
  const ReleaseTarget production{"prod", "linux-x86_64"};
  for (const auto& c : cases) {
    const auto signed_comment = verify_signature(*key, signer.sign(data, true, c.comment), data);
    ASSERT_TRUE(signed_comment) << c.name << ": " << signed_comment.error();
    EXPECT_EQ(*signed_comment, c.comment);
    testing::expect_verdict(check_release_comment(*signed_comment, "3.0.0", c.url, production),
                            c.name, c.error);
  }
  // A comment with a raw escape sequence, which would clear a terminal if printed as it is, names
  // no release and is refused.
  const auto escaped = check_release_comment("a\x1b[2Jb", "3.0.0", url, production);
  ASSERT_FALSE(escaped);
}

TEST(Minisign, MalformedPublicKeysAreRefused) {
  const Signer signer;
  const std::string good = signer.public_key_text();
  // The texts break at different layers: the outer base64, the comment line, the key line and its
  // length. The third is subtle: the good file is 39 + 56 + 1 = 96 bytes, or 128 characters
  // without padding, so dropping four characters still decodes but loses the line end and the last
  // two characters of the key.
  for (const std::string& text : {
           std::string(""),
           std::string("not base64 at all"),
           good.substr(0, good.size() - 4),
           base64(bytes_of("untrusted comment: x\n")),
           base64(
               bytes_of("comment: x\nRWS3h9DkhNzZ3XHIPl32GZ7aRKNjsJNcmv2QNK25JR91QfbKqk11b4RP\n")),
           base64(bytes_of("untrusted comment: x\nRWS3h9DkhNzZ3XHI\n")),
       }) {
    EXPECT_FALSE(parse_public_key(text)) << text;
  }
  EXPECT_TRUE(parse_public_key(good));
}

}  // namespace
}  // namespace quorbit::updater
