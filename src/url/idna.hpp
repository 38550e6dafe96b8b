#pragma once

#include <string>
#include <string_view>

namespace quorbit::url::detail {

// Appends the standard's domain to ASCII of `domain` (UTF-8) to `out`. Returns false on failure,
// leaving `out` in an unspecified state.
bool append_domain_to_ascii(std::string& out, std::string_view domain, bool be_strict);

}  // namespace quorbit::url::detail
