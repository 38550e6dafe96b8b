/*
 * Turns the host text of a URL into its serialized form at the end of a string that already holds
 * earlier output. Bracketed text is tried only as IPv6, opaque hosts are screened and
 * percent-encoded, and the rest goes through domain mapping and then, if its last label is
 * numeric, through IPv4 parsing.
 */
#include "url/host.hpp"

#include "url/characters.hpp"
#include "url/idna.hpp"
#include "url/ip_address.hpp"
#include "url/percent_encoding.hpp"

namespace quorbit::url::detail {

namespace {

bool append_opaque_host(std::string& out, std::string_view input) {
  for (const char c : input) {
    if (is_forbidden_host_code_point(c)) {
      return false;
    }
  }
  append_percent_encoded(out, input, EncodeSet::c0_control);
  return true;
}

bool append_domain_or_ipv4(std::string& out, std::string_view input) {
  // Marks where this host begins, since `out` may already hold a scheme and user info that must
  // not be examined or cut.
  const std::size_t start = out.size();
  if (input.find('%') == std::string_view::npos) {
    if (!append_domain_to_ascii(out, input, false)) {
      return false;
    }
  } else {
    std::string decoded;
    append_percent_decoded(decoded, input);
    if (!append_domain_to_ascii(out, decoded, false)) {
      return false;
    }
  }
  const std::string_view ascii_domain = std::string_view(out).substr(start);
  if (!ends_in_a_number(ascii_domain)) {
    return true;
  }
  const auto address = parse_ipv4(ascii_domain);
  if (!address) {
    return false;
  }
  out.resize(start);
  append_ipv4(out, *address);
  return true;
}

}  // namespace

bool append_host(std::string& out, std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') {
      return false;
    }
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) {
      return false;
    }
    out += '[';
    append_ipv6(out, *address);
    out += ']';
    return true;
  }
  if (is_opaque) {
    return append_opaque_host(out, input);
  }
  return append_domain_or_ipv4(out, input);
}

}  // namespace quorbit::url::detail
