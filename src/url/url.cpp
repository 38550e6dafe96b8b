/*
 * Reads the parts of a parsed URL by slicing its one serialized string at stored offsets. The
 * optional getters keep an absent part apart from an empty one, while the string getters built on
 * them fold both into "".
 */
#include "url/url.hpp"

#include <string>

namespace quorbit::url {

std::optional<std::string_view> Url::host() const {
  if (!has_host_) {
    return std::nullopt;
  }
  // The view points into href_, so it must not outlive this Url.
  return part(host_start_, host_end_);
}

// The path runs to the '?', else to the '#', else to the end of the string.
std::size_t Url::path_end() const {
  if (query_start_ != npos) {
    return query_start_;
  }
  if (fragment_start_ != npos) {
    return fragment_start_;
  }
  return href_.size();
}

std::optional<std::string_view> Url::query() const {
  if (query_start_ == npos) {
    return std::nullopt;
  }
  const std::size_t end = fragment_start_ != npos ? fragment_start_ : href_.size();
  return part(query_start_ + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == npos) {
    return std::nullopt;
  }
  return part(fragment_start_ + 1, href_.size());
}

std::string Url::protocol() const {
  return href_.substr(0, scheme_end_ + 1);
}

std::string Url::host_and_port() const {
  // The port, when there is one, follows the host directly in the serialization.
  return has_host_ ? href_.substr(host_start_, path_start_ - host_start_) : std::string();
}

std::string Url::hostname() const {
  return std::string(host().value_or(""));
}

std::string Url::port_string() const {
  return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::pathname() const {
  return std::string(path());
}

std::string Url::search() const {
  const auto text = query();
  // A bare "?" has an empty query and yields "" here, not "?".
  return text && !text->empty() ? "?" + std::string(*text) : std::string();
}

std::string Url::hash() const {
  const auto text = fragment();
  return text && !text->empty() ? "#" + std::string(*text) : std::string();
}

std::string Url::origin() const {
  const std::string_view name = scheme();
  if (name == "blob") {
    // A blob URL has the origin of the URL it was made for, when that is an HTTP(S) URL.
    const auto inner = parse(path());
    // Accepting only http and https here also ends the recursion after one level, since the inner
    // URL cannot be another blob.
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) {
      return inner->origin();
    }
    return "null";
  }
  if (!special_ || name == "file") {
    return "null";
  }
  return protocol() + "//" + host_and_port();
}

}  // namespace quorbit::url
