/*
 * Checks decode_base64 from two sides. A table fixes which texts are accepted and which are
 * refused, and a round trip compares the decoder with libsodium's encoder over growing input.
 */
#include "updater/feed/base64.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

namespace quorbit::updater {
namespace {

std::vector<unsigned char> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(Base64, DecodesMinisignsPaddedStandardFormAndNothingLooser) {
  struct Case {
    const char* name;
    // A std::string, not a pointer, so the NUL row keeps its full 8 characters; that is a multiple
    // of four, so length alone cannot refuse it.
    std::string text;
    std::optional<std::string> decoded;  // none: refused
  };
  // One byte fills 8 of the 12 bits in two letters, and the 4 left over must be zero: "Zg==" ends
  // in 100000 and passes, "Zh==" ends in 100001 and is refused. Otherwise several texts would
  // decode to the same bytes.
  const Case cases[] = {
      {"empty", "", ""},
      {"one byte, two pads", "Zg==", "f"},
      {"two bytes, one pad", "Zm8=", "fo"},
      {"three bytes, no pad", "Zm9v", "foo"},
      {"several groups", "Zm9vYmFyYg==", "foobarb"},
      {"the last two letters", "+/8=", "\xfb\xff"},
      {"unpadded", "Zg", std::nullopt},
      {"one pad short", "Zg=", std::nullopt},
      {"three pads", "Z===", std::nullopt},
      {"only pads", "====", std::nullopt},
      {"a pad inside", "Zg==Zg==", std::nullopt},
      {"a pad between letters", "Z=9v", std::nullopt},
      {"bits set past the last byte", "Zh==", std::nullopt},
      {"bits set past the last two bytes", "Zm9=", std::nullopt},
      {"URL-safe letters", "-_8=", std::nullopt},
      {"a line break", "Zm9v\n", std::nullopt},
      {"a space", "Zm9 v", std::nullopt},
      {"a NUL", std::string("Zm9v\0AAA", 8), std::nullopt},
      {"a byte above ASCII", "Zm9\xc3", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_base64(c.text);
    if (c.decoded) {
      ASSERT_TRUE(decoded) << c.name;
      EXPECT_EQ(*decoded, bytes_of(*c.decoded)) << c.name;
    } else {
      EXPECT_FALSE(decoded) << c.name;
    }
  }
}

TEST(Base64, GivesBackWhatLibsodiumEncodedForEveryByteAndLength) {
  // libsodium must be initialised before use; it returns 1 if that was already done, hence "at
  // least 0".
  ASSERT_GE(sodium_init(), 0);
  std::vector<unsigned char> data;
  for (int length = 0; length < 260; ++length) {
    // This length includes the terminating NUL, which is removed again before decoding.
    std::string text(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), data.data(), data.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // its terminating NUL
    const auto decoded = decode_base64(text);
    ASSERT_TRUE(decoded) << text;
    EXPECT_EQ(*decoded, data) << text;
    // Added after the check, so lengths 0 to 259 are tested. The values run from 255 down to 0 and
    // then wrap: at length 256, -1 becomes 255.
    data.push_back(static_cast<unsigned char>(255 - length));
  }
}

}  // namespace
}  // namespace quorbit::updater
