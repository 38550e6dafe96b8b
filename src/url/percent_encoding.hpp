#pragma once

#include <string>
#include <string_view>

namespace quorbit::url::detail {

// The percent-encode sets of the URL standard. Code points above U+007E are in every set.
enum class EncodeSet : unsigned char {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
};

// Appends `input`, UTF-8 percent-encoded with `set`, to `out`. An ill-formed UTF-8 sequence is
// encoded as U+FFFD, as decoding the input first would have made it.
void append_percent_encoded(std::string& out, std::string_view input, EncodeSet set);

// Appends `input` with every "%XY" of two hex digits replaced by that byte.
void append_percent_decoded(std::string& out, std::string_view input);

}  // namespace quorbit::url::detail
