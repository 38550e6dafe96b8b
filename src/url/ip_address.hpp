#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Whether a domain's last label is numeric, which makes the host parser read it as IPv4.
bool ends_in_a_number(std::string_view domain);

// IPv4 in all the forms the standard accepts: one to four parts, each decimal, octal ("0"
// prefix) or hexadecimal ("0x" prefix), with an optional trailing dot.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
void append_ipv4(std::string& out, std::uint32_t address);

// The text between the brackets of an IPv6 host.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// The text between the brackets: lower-case hex, the first longest run of zeros compressed.
void append_ipv6(std::string& out, const Ipv6Address& address);

}  // namespace quorbit::url::detail
