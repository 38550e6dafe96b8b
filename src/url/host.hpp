#pragma once

#include <string>
#include <string_view>

namespace quorbit::url::detail {

// The host parser: appends the serialized host of `input` to `out`. `is_opaque` is true for the
// URLs of non-special schemes, whose hosts are opaque rather than domains. Returns false on
// failure, leaving `out` in an unspecified state.
bool append_host(std::string& out, std::string_view input, bool is_opaque);

}  // namespace quorbit::url::detail
