#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::url {

namespace detail {
class Parser;
}

// A URL as the WHATWG URL standard parses it. It keeps its serialization in one string and the
// positions of its parts in that string, so reading a part allocates nothing.
class Url {
 public:
  std::string_view href() const { return href_; }
  std::string_view scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
  std::string_view username() const { return part(username_start_, username_end_); }
  std::string_view password() const { return part(password_start_, password_end_); }
  // The serialized host; "" for an empty host and nullopt when the URL has none.
  std::optional<std::string_view> host() const;
  // Null when the URL has no port or names its scheme's default port.
  std::optional<std::uint16_t> port() const { return port_; }
  // "/a/b" for a hierarchical path, the text itself for an opaque one.
  std::string_view path() const { return part(path_start_, path_end()); }
  bool has_opaque_path() const { return opaque_path_; }
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  bool is_special() const { return special_; }

  // The getters of the URL API, each as the standard defines it.
  std::string protocol() const;
  std::string host_and_port() const;
  std::string hostname() const;
  std::string port_string() const;
  std::string pathname() const;
  std::string search() const;
  std::string hash() const;
  // The serialized origin: "scheme://host[:port]" for a tuple origin, "null" for an opaque one.
  std::string origin() const;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class detail::Parser;
  Url() = default;

  static constexpr std::size_t npos = std::string::npos;

  std::string_view part(std::size_t begin, std::size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  std::size_t path_end() const;

  std::string href_;
  std::size_t scheme_end_ = 0;  // the ':' after the scheme
  std::size_t username_start_ = 0;
  std::size_t username_end_ = 0;
  std::size_t password_start_ = 0;
  std::size_t password_end_ = 0;
  std::size_t host_start_ = 0;
  std::size_t host_end_ = 0;
  std::size_t path_start_ = 0;
  std::size_t query_start_ = npos;     // the '?', when there is a query
  std::size_t fragment_start_ = npos;  // the '#', when there is a fragment
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
};

// Parses `input` (UTF-8; ill-formed sequences count as U+FFFD) against an optional base URL.
// Returns nullopt where the standard's parser returns failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// The standard's domain to ASCII: UTS #46 ToASCII through ICU with the standard's options, then
// the forbidden domain code point check. Returns nullopt on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict);

}  // namespace quorbit::url
