// libFuzzer target of the URL parser. Any input, alone or against a fixed base, must either fail
// or give a URL whose serialization parses again to the same URL, with parts that put together
// give that serialization.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

using quorbit::url::parse;
using quorbit::url::Url;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

const Url& admin_base() {
  static const Url base = *parse("https://beta.quorbit.io/admin/");
  return base;
}

// The serialization as the standard builds it from the parts.
std::string serialize_from_parts(const Url& url) {
  std::string href = std::string(url.scheme()) + ":";
  if (const auto host = url.host()) {
    href += "//";
    if (!url.username().empty() || !url.password().empty()) {
      href += url.username();
      if (!url.password().empty()) {
        href += ":" + std::string(url.password());
      }
      href += "@";
    }
    href += *host;
    if (url.port()) {
      href += ":" + std::to_string(*url.port());
    }
  } else if (!url.has_opaque_path() && url.path().starts_with("//")) {
    href += "/.";
  }
  href += url.path();
  if (const auto query = url.query()) {
    href += "?" + std::string(*query);
  }
  if (const auto fragment = url.fragment()) {
    href += "#" + std::string(*fragment);
  }
  return href;
}

void check(std::string_view input, const Url* base) {
  const auto url = parse(input, base);
  if (!url) {
    return;
  }
  require(serialize_from_parts(*url) == url->href());
  for (const unsigned char c : url->href()) {
    require(c >= 0x20 && c < 0x7F);
  }
  const auto again = parse(url->href());
  require(again && *again == *url);
  (void)url->origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input, nullptr);
  check(input, &admin_base());
  // The input as a base, for relative references of each kind.
  if (const auto base = parse(input)) {
    for (const std::string_view reference :
         {"x/../y?q#f", "//h/p", "?q", "#f", "/a/./b/../c", "\\\\h"}) {
      check(reference, &*base);
    }
  }
  return 0;
}
