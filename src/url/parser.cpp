// The basic URL parser. It writes the serialization as it goes, so a parse makes one string and
// records where each part starts in it; the states of the standard's state machine are the member
// functions below, and where a state only collects code points up to a delimiter, it scans to the
// delimiter instead of looping code point by code point.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "url/characters.hpp"
#include "url/host.hpp"
#include "url/percent_encoding.hpp"
#include "url/url.hpp"

namespace quorbit::url {

namespace detail {

namespace {

enum class Scheme : unsigned char { other, http, https, ws, wss, ftp, file };

// Compares exactly, so the scheme must already be in lower case; with_scheme writes it that way
// before calling.
Scheme classify_scheme(std::string_view scheme) {
  if (scheme == "http") {
    return Scheme::http;
  }
  if (scheme == "https") {
    return Scheme::https;
  }
  if (scheme == "ws") {
    return Scheme::ws;
  }
  if (scheme == "wss") {
    return Scheme::wss;
  }
  if (scheme == "ftp") {
    return Scheme::ftp;
  }
  if (scheme == "file") {
    return Scheme::file;
  }
  return Scheme::other;
}

// The default port of a special scheme, or -1.
int default_port(Scheme scheme) {
  switch (scheme) {
    case Scheme::http:
    case Scheme::ws:
      return 80;
    case Scheme::https:
    case Scheme::wss:
      return 443;
    case Scheme::ftp:
      return 21;
    case Scheme::file:
    case Scheme::other:
      return -1;
  }
  return -1;
}

// A dot may also be spelled "%2e" or "%2E", so an encoded dot segment cannot slip through as an
// ordinary name.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && to_ascii_lower(s[2]) == 'e');
}

// The length settles which spellings are possible: ".." has 2 characters, ".%2e" and "%2e." have
// 4, and "%2e%2e" has 6.
bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_single_dot_segment(s.substr(1))) ||
             (s[3] == '.' && is_single_dot_segment(s.substr(0, 3)));
    case 6:
      return is_single_dot_segment(s.substr(0, 3)) && is_single_dot_segment(s.substr(3));
    default:
      return false;
  }
}

// Whether any byte is below 0x0E. Tabs and newlines are, and URLs rarely hold other such bytes,
// so this screens eight bytes at a time before the exact check.
bool may_hold_tab_or_newline(std::string_view s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, s.data() + i, 8);
    // Subtracting 0x0E from each byte sets the high bit of those below it: 0x09 becomes 0xFB,
    // while 'a' (0x61) becomes 0x53. `~bytes` discards bytes that had the high bit to begin with,
    // such as UTF-8 ones. A borrow into the next byte can only start at a byte that is itself a
    // hit, so it never causes a false alarm.
    if (((bytes - kOnes * 0x0E) & ~bytes & kHighBits) != 0) {
      return true;
    }
  }
  for (; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) < 0x0E) {
      return true;
    }
  }
  return false;
}

// Digits come out lowest first, so they are buffered and written backwards. The do-while makes 0
// print as "0".
void append_decimal(std::string& out, unsigned value) {
  char digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) {
    out += digits[--count];
  }
}

}  // namespace

// Good for one run(), which moves the result out. It keeps only a view of the input and a pointer
// to the base, so both must outlive the run. Offsets in `url_` index into the string being built,
// so each part must record its start before writing, and the parts must be written in their final
// order.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(input), base_(base) {
    // Only a size hint: percent-encoding can make the result longer, and the string then grows as
    // usual.
    out().reserve(input.size() + (base != nullptr ? base->href_.size() : 0) + 8);
  }

  std::optional<Url> run() {
    const std::size_t colon = scheme_end();
    const bool parsed = colon != npos ? with_scheme(colon) : without_scheme();
    if (!parsed) {
      return std::nullopt;
    }
    finish();
    return std::move(url_);
  }

 private:
  static constexpr std::size_t npos = std::string_view::npos;
  // Lies outside 0 to 255, the range at() returns for real bytes thanks to its unsigned cast, so
  // end of input cannot be mistaken for a byte such as 0xFF.
  static constexpr int kEof = -1;

  std::string& out() { return url_.href_; }
  int at(std::size_t i) const {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  // '/', and for special URLs '\' as well.
  bool is_slash(int c) const { return c == '/' || (url_.special_ && c == '\\'); }
  std::size_t skip_slashes(std::size_t pos) const {
    while (at(pos) == '/' || at(pos) == '\\') {
      ++pos;
    }
    return pos;
  }

  // The ':' ending a scheme at the start of the input, or npos when there is none.
  std::size_t scheme_end() const {
    if (input_.empty() || !is_ascii_alpha(input_[0])) {
      return npos;
    }
    std::size_t i = 1;
    while (i < input_.size() && (is_ascii_alphanumeric(input_[i]) || input_[i] == '+' ||
                                 input_[i] == '-' || input_[i] == '.')) {
      ++i;
    }
    return i < input_.size() && input_[i] == ':' ? i : npos;
  }

  // Must come before anything that scans for slashes or delimiters, because `special_` decides
  // whether '\' counts as one.
  void set_scheme(Scheme scheme) {
    scheme_ = scheme;
    url_.special_ = scheme != Scheme::other;
  }

  bool with_scheme(std::size_t colon) {
    for (std::size_t i = 0; i < colon; ++i) {
      out() += to_ascii_lower(input_[i]);
    }
    url_.scheme_end_ = colon;
    out() += ':';
    set_scheme(classify_scheme(url_.scheme()));
    const std::size_t pos = colon + 1;
    if (scheme_ == Scheme::file) {
      return file(pos, base_ != nullptr && base_->scheme() == "file");
    }
    if (url_.special_) {
      if (base_ != nullptr && base_->scheme() == url_.scheme()) {
        if (at(pos) == '/' && at(pos + 1) == '/') {
          return authority(skip_slashes(pos + 2));
        }
        return relative(pos);
      }
      return authority(skip_slashes(pos));
    }
    if (at(pos) == '/') {
      if (at(pos + 1) == '/') {
        return authority(pos + 2);
      }
      // One slash means a path without a host. The slash is skipped because path() writes its own
      // before each segment.
      url_.path_start_ = out().size();
      path(pos + 1);
      return true;
    }
    opaque_path(pos);
    return true;
  }

  bool without_scheme() {
    if (base_ == nullptr) {
      return false;
    }
    // An opaque path has no segments to resolve against, so the only reference it accepts is a
    // fragment, which replaces the base's own.
    if (base_->opaque_path_) {
      if (at(0) != '#') {
        return false;
      }
      url_ = *base_;
      if (url_.fragment_start_ != npos) {
        out().resize(url_.fragment_start_);
        url_.fragment_start_ = npos;
      }
      fragment(1);
      return true;
    }
    // Takes the base's scheme with its ':', as if the reference had spelled it out.
    out().append(base_->href_, 0, base_->scheme_end_ + 1);
    url_.scheme_end_ = base_->scheme_end_;
    set_scheme(classify_scheme(base_->scheme()));
    if (scheme_ == Scheme::file) {
      return file(0, true);
    }
    return relative(0);
  }

  // Resolves a reference against a base of the same scheme. Two slashes replace the authority, one
  // replaces the path, and anything else starts from a copy of the base's path that is then kept
  // or trimmed.
  bool relative(std::size_t pos) {
    const int c = at(pos);
    if (is_slash(c)) {
      const int next = at(pos + 1);
      if (url_.special_ && (next == '/' || next == '\\')) {
        return authority(skip_slashes(pos + 2));
      }
      if (!url_.special_ && next == '/') {
        return authority(pos + 2);
      }
      copy_base_authority();
      url_.path_start_ = out().size();
      path(pos + 1);
      return true;
    }
    copy_base_authority();
    url_.path_start_ = out().size();
    out() += base_->path();
    if (c == '?') {
      query(pos + 1);
    } else if (c == '#') {
      // The base's query survives only when the reference is empty or just a fragment; a new path
      // or query drops it.
      copy_base_query();
      fragment(pos + 1);
    } else if (c != kEof) {
      // Drops the base's last segment before the new ones are added: "c" against "/a/b" first
      // leaves "/a", then gives "/a/c".
      shorten_path();
      path(pos);
    } else {
      copy_base_query();
    }
    return true;
  }

  // Everything after the slashes up to the path: user info, host and port.
  bool authority(std::size_t pos) {
    out() += "//";
    url_.has_host_ = true;
    std::size_t end = pos;
    while (end < input_.size() && !is_delimiter(input_[end], url_.special_)) {
      ++end;
    }
    // The last '@' ends the user info; earlier ones belong to it and get encoded.
    const std::string_view authority_text = input_.substr(pos, end - pos);
    const std::size_t at_sign = authority_text.rfind('@');
    url_.username_start_ = out().size();
    std::size_t host_begin = pos;
    if (at_sign != npos) {
      // User info with nothing after the '@' fails for every scheme.
      if (at_sign + 1 == authority_text.size()) {
        return false;
      }
      const std::string_view userinfo = authority_text.substr(0, at_sign);
      // The first ':' ends the user name, so later ones belong to the password. Without a ':' the
      // length is npos and the whole text is the user name.
      const std::size_t colon = userinfo.find(':');
      append_percent_encoded(out(), userinfo.substr(0, colon), EncodeSet::userinfo);
      url_.username_end_ = out().size();
      url_.password_start_ = url_.password_end_ = out().size();
      // An empty password writes no ':', so "u:@h" becomes "u@h". If the user name is empty as
      // well, the '@' is also left out.
      if (colon != npos && colon + 1 < userinfo.size()) {
        out() += ':';
        url_.password_start_ = out().size();
        append_percent_encoded(out(), userinfo.substr(colon + 1), EncodeSet::userinfo);
        url_.password_end_ = out().size();
      }
      if (out().size() > url_.username_start_) {
        out() += '@';
      }
      host_begin = pos + at_sign + 1;
    } else {
      url_.username_end_ = url_.password_start_ = url_.password_end_ = out().size();
    }

    // A ':' outside brackets ends the host.
    std::size_t host_end = host_begin;
    // Colons inside "[...]" are part of an IPv6 address and must not be taken for the start of a
    // port.
    bool inside_brackets = false;
    while (host_end < end && (input_[host_end] != ':' || inside_brackets)) {
      if (input_[host_end] == '[') {
        inside_brackets = true;
      } else if (input_[host_end] == ']') {
        inside_brackets = false;
      }
      ++host_end;
    }
    const std::string_view host_text = input_.substr(host_begin, host_end - host_begin);
    const bool has_port = host_end < end;
    if (host_text.empty() && (has_port || url_.special_)) {
      return false;
    }
    url_.host_start_ = out().size();
    if (!append_host(out(), host_text, !url_.special_)) {
      return false;
    }
    // Recorded before the port is written, so the host's range ends ahead of the ':'.
    url_.host_end_ = out().size();
    if (has_port && !port(input_.substr(host_end + 1, end - host_end - 1))) {
      return false;
    }
    return path_start(end);
  }

  bool port(std::string_view digits) {
    // A ':' with no digits after it is accepted and leaves no trace in the result.
    if (digits.empty()) {
      return true;
    }
    unsigned value = 0;
    for (const char c : digits) {
      if (!is_ascii_digit(c)) {
        return false;
      }
      value = value * 10 + static_cast<unsigned>(c - '0');
      // Checking after each digit keeps the value small however long the text is, and leading
      // zeros do no harm: "0080" is 80.
      if (value > 65535) {
        return false;
      }
    }
    if (static_cast<int>(value) != default_port(scheme_)) {
      url_.port_ = static_cast<std::uint16_t>(value);
      out() += ':';
      append_decimal(out(), value);
    }
    return true;
  }

  // A file URL always has a host, the empty host unless one is given or taken from the base.
  bool file(std::size_t pos, bool use_base) {
    set_scheme(Scheme::file);
    out() += "//";
    url_.has_host_ = true;
    // Gives the user info and host offsets a valid empty range first; the branches below overwrite
    // only the host's when there is one.
    set_empty_host();
    const int c = at(pos);
    if (c == '/' || c == '\\') {
      const int next = at(pos + 1);
      if (next == '/' || next == '\\') {
        return file_host(pos + 2);
      }
      if (use_base) {
        copy_base_host();
      }
      url_.path_start_ = out().size();
      if (use_base && !starts_with_windows_drive_letter(input_.substr(pos + 1))) {
        // A path from the root keeps the base's drive.
        const std::string_view base_path = base_->path();
        // With the base path "/C:/a", the reference "/b" starts from "/C:" and becomes "/C:/b".
        // The check on the fourth character keeps a longer first segment such as "C:x" from
        // counting as a drive.
        if (base_path.size() >= 3 && is_normalized_windows_drive_letter(base_path.substr(1, 2)) &&
            (base_path.size() == 3 || base_path[3] == '/')) {
          out() += base_path.substr(0, 3);
        }
      }
      path(pos + 1);
      return true;
    }
    if (use_base) {
      copy_base_host();
      url_.path_start_ = out().size();
      out() += base_->path();
      if (c == '?') {
        query(pos + 1);
      } else if (c == '#') {
        copy_base_query();
        fragment(pos + 1);
      } else if (c != kEof) {
        if (starts_with_windows_drive_letter(input_.substr(pos))) {
          out().resize(url_.path_start_);
        } else {
          shorten_path();
        }
        path(pos);
      } else {
        copy_base_query();
      }
      return true;
    }
    url_.path_start_ = out().size();
    path(pos);
    return true;
  }

  bool file_host(std::size_t pos) {
    std::size_t end = pos;
    while (end < input_.size() && !is_delimiter(input_[end], true)) {
      ++end;
    }
    const std::string_view host_text = input_.substr(pos, end - pos);
    // The scan restarts at the drive letter so that path() sees it as the first segment. The host
    // stays empty, even when there is a base with one.
    if (is_windows_drive_letter(host_text)) {
      // "file://C:/" names a drive, not a host.
      url_.path_start_ = out().size();
      path(pos);
      return true;
    }
    if (!host_text.empty()) {
      url_.host_start_ = out().size();
      if (!append_host(out(), host_text, false)) {
        return false;
      }
      if (std::string_view(out()).substr(url_.host_start_) == "localhost") {
        out().resize(url_.host_start_);
      }
      url_.host_end_ = out().size();
    }
    return path_start(end);
  }

  bool path_start(std::size_t pos) {
    url_.path_start_ = out().size();
    const int c = at(pos);
    if (url_.special_) {
      path(c == '/' || c == '\\' ? pos + 1 : pos);
    } else if (c == '?') {
      query(pos + 1);
    } else if (c == '#') {
      fragment(pos + 1);
    } else if (c != kEof) {
      path(c == '/' ? pos + 1 : pos);
    }
    return true;
  }

  // The path state from `pos`, which follows a path delimiter, to the end of the path.
  void path(std::size_t pos) {
    // Each round handles one segment and writes the '/' in front of it, so the output never needs
    // a trailing slash fixed up, except after a final dot segment.
    for (;;) {
      std::size_t end = pos;
      while (end < input_.size() && !is_delimiter(input_[end], url_.special_)) {
        ++end;
      }
      const std::string_view segment = input_.substr(pos, end - pos);
      const int c = at(end);
      const bool more = is_slash(c);
      // A final ".." still names a directory and needs its slash: "/a/b/.." shortens to "/a" and
      // then becomes "/a/". In the middle the next segment supplies it, so "/a/b/../c" gives
      // "/a/c".
      if (is_double_dot_segment(segment)) {
        shorten_path();
        if (!more) {
          out() += '/';
        }
      } else if (is_single_dot_segment(segment)) {
        if (!more) {
          out() += '/';
        }
      } else {
        // Must be read before the '/' is added. A drive letter is special only as the first
        // segment, where its second character is always written as ':'.
        const bool path_is_empty = out().size() == url_.path_start_;
        out() += '/';
        if (scheme_ == Scheme::file && path_is_empty && is_windows_drive_letter(segment)) {
          out() += segment[0];
          out() += ':';
        } else {
          append_percent_encoded(out(), segment, EncodeSet::path);
        }
      }
      if (c == '?') {
        query(end + 1);
        return;
      }
      if (c == '#') {
        fragment(end + 1);
        return;
      }
      if (c == kEof) {
        return;
      }
      pos = end + 1;
    }
  }

  // Cuts the path at its last '/', so "/a/b" becomes "/a" and "/a" becomes empty. A nonempty path
  // here starts with '/', so the search finds one; at an empty path ".." has no effect.
  void shorten_path() {
    const std::string_view current = std::string_view(out()).substr(url_.path_start_);
    if (current.empty()) {
      return;
    }
    // A file URL never loses its drive letter.
    if (scheme_ == Scheme::file && current.size() == 3 &&
        is_normalized_windows_drive_letter(current.substr(1))) {
      return;
    }
    out().resize(url_.path_start_ + current.rfind('/'));
  }

  // Takes the text up to '?' or '#' as one piece: slashes do not split it and dot segments stay as
  // written.
  void opaque_path(std::size_t pos) {
    url_.opaque_path_ = true;
    url_.path_start_ = out().size();
    std::size_t end = pos;
    while (end < input_.size() && input_[end] != '?' && input_[end] != '#') {
      ++end;
    }
    std::string_view text = input_.substr(pos, end - pos);
    // A space right before the query or fragment is encoded, so that it survives when they are
    // removed.
    const bool space_before_end = end < input_.size() && !text.empty() && text.back() == ' ';
    // Only the last space is encoded, as in "data:a #f", which becomes "data:a%20#f"; earlier ones
    // are left to the ordinary encoding.
    if (space_before_end) {
      text.remove_suffix(1);
    }
    append_percent_encoded(out(), text, EncodeSet::c0_control);
    if (space_before_end) {
      out() += "%20";
    }
    if (end == input_.size()) {
      return;
    }
    if (input_[end] == '?') {
      query(end + 1);
    } else {
      fragment(end + 1);
    }
  }

  void query(std::size_t pos) {
    url_.query_start_ = out().size();
    out() += '?';
    // With no '#', `end` is npos and the length runs to the end of the input. An empty query still
    // leaves its '?' and offset, which keeps it distinct from no query.
    const std::size_t end = input_.find('#', pos);
    append_percent_encoded(out(), input_.substr(pos, end - pos),
                           url_.special_ ? EncodeSet::special_query : EncodeSet::query);
    if (end != npos) {
      fragment(end + 1);
    }
  }

  // Takes all the remaining input, further '#' characters included, so it has to be the last part
  // written.
  void fragment(std::size_t pos) {
    url_.fragment_start_ = out().size();
    out() += '#';
    append_percent_encoded(out(), input_.substr(pos), EncodeSet::fragment);
  }

  void set_empty_host() {
    const std::size_t here = out().size();
    url_.username_start_ = url_.username_end_ = here;
    url_.password_start_ = url_.password_end_ = here;
    url_.host_start_ = url_.host_end_ = here;
  }

  // User info, host and port of the base, right after the scheme.
  void copy_base_authority() {
    // A base without a host has nothing to copy. Any "/." that finish() put before its path is not
    // taken along either; finish() decides afresh for the new path.
    if (!base_->has_host_) {
      return;
    }
    const std::size_t from = base_->scheme_end_ + 1;
    const std::size_t here = out().size();
    // Rebases an offset from the base's string to this one, relative to the first character after
    // the scheme's ':'.
    const auto moved = [&](std::size_t base_offset) { return base_offset - from + here; };
    out().append(base_->href_, from, base_->path_start_ - from);
    url_.has_host_ = true;
    url_.username_start_ = moved(base_->username_start_);
    url_.username_end_ = moved(base_->username_end_);
    url_.password_start_ = moved(base_->password_start_);
    url_.password_end_ = moved(base_->password_end_);
    url_.host_start_ = moved(base_->host_start_);
    url_.host_end_ = moved(base_->host_end_);
    url_.port_ = base_->port_;
  }

  // A file URL's base has a host and no user info or port.
  void copy_base_host() {
    url_.host_start_ = out().size();
    out() += *base_->host();
    url_.host_end_ = out().size();
  }

  // Copies an empty query as a bare '?', while a base without a query leaves this URL without one.
  void copy_base_query() {
    if (const auto base_query = base_->query()) {
      url_.query_start_ = out().size();
      out() += '?';
      out() += *base_query;
    }
  }

  // Without a host, a path starting with an empty segment would read as a host when parsed
  // again, so the serialization puts "/." before it.
  void finish() {
    if (url_.has_host_ || url_.opaque_path_ || out().compare(url_.path_start_, 2, "//") != 0) {
      return;
    }
    out().insert(url_.path_start_, "/.");
    // The inserted "/." lies outside the path, whose start moves from 4 to 6 in that example.
    // Query and fragment come later in the string and shift as well, unless they are absent.
    url_.path_start_ += 2;
    if (url_.query_start_ != npos) {
      url_.query_start_ += 2;
    }
    if (url_.fragment_start_ != npos) {
      url_.fragment_start_ += 2;
    }
  }

  std::string_view input_;
  const Url* base_;
  Url url_;
  Scheme scheme_ = Scheme::other;
};

}  // namespace detail

// Trims control characters and spaces from both ends, then removes tabs and newlines from the
// middle, so that the parser itself never has to skip them. Without a base, pass null; relative
// input then fails.
std::optional<Url> parse(std::string_view input, const Url* base) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && detail::is_c0_control_or_space(input[begin])) {
    ++begin;
  }
  while (end > begin && detail::is_c0_control_or_space(input[end - 1])) {
    --end;
  }
  input = input.substr(begin, end - begin);
  // The quick check may also fire on other low control bytes. That costs only a copy, since the
  // loop below drops just tabs and newlines.
  if (!detail::may_hold_tab_or_newline(input)) {
    return detail::Parser(input, base).run();
  }
  // Has to live until run() returns, because the parser holds only a view of it.
  std::string without_tabs_and_newlines;
  without_tabs_and_newlines.reserve(input.size());
  for (const char c : input) {
    if (!detail::is_tab_or_newline(c)) {
      without_tabs_and_newlines += c;
    }
  }
  return detail::Parser(without_tabs_and_newlines, base).run();
}

}  // namespace quorbit::url
