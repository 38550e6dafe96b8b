#include "url/idna.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "url/characters.hpp"
#include "url/url.hpp"
#include "url/utf8.hpp"

namespace quorbit::url {

namespace detail {

namespace {

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};
using UidnaHandle = std::unique_ptr<UIDNA, UidnaCloser>;

// CheckBidi and CheckJoiners always, Transitional_Processing never; UseSTD3ASCIIRules only when
// strict. ICU always checks hyphens and DNS lengths; those errors are filtered afterwards.
UidnaHandle open_uts46(bool be_strict) {
  std::uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
  if (be_strict) {
    options |= UIDNA_USE_STD3_RULES;
  }
  UErrorCode status = U_ZERO_ERROR;
  UidnaHandle idna(uidna_openUTS46(options, &status));
  if (U_FAILURE(status) || !idna) {
    // Without ICU's IDNA data no host can be parsed: the installation is broken.
    std::abort();
  }
  return idna;
}

// A UIDNA object is immutable once opened, so one of each kind serves every thread.
const UIDNA* uts46(bool be_strict) {
  static const UidnaHandle lenient = open_uts46(false);
  static const UidnaHandle strict = open_uts46(true);
  return be_strict ? strict.get() : lenient.get();
}

// Errors that stand for CheckHyphens and VerifyDnsLength, both of which are beStrict.
constexpr std::uint32_t kStrictOnlyErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// UTS #46 since Unicode 15.1 refuses a label whose Punycode decodes to something that itself
// starts with "xn--". ICU 72 reports such a label only as a hyphen error, which lenient mode
// ignores, so the labels of a result with that error are decoded and checked here.
bool has_label_decoding_to_ace_prefix(std::string_view ascii_domain) {
  std::size_t start = 0;
  while (start <= ascii_domain.size()) {
    std::size_t end = ascii_domain.find('.', start);
    if (end == std::string_view::npos) {
      end = ascii_domain.size();
    }
    const std::string_view label = ascii_domain.substr(start, end - start);
    if (label.starts_with("xn--")) {
      char decoded[256];
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      UErrorCode status = U_ZERO_ERROR;
      const std::int32_t length = uidna_labelToUnicodeUTF8(uts46(false), label.data(),
                                                           static_cast<std::int32_t>(label.size()),
                                                           decoded, sizeof decoded, &info, &status);
      // A label too long to decode here is far over the DNS limit; refusing it is safe.
      if (U_FAILURE(status) ||
          std::string_view(decoded, static_cast<std::size_t>(length)).starts_with("xn--")) {
        return true;
      }
    }
    start = end + 1;
  }
  return false;
}

bool append_unicode_to_ascii(std::string& out, std::string_view domain, bool be_strict) {
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
    return false;
  }
  const std::size_t start = out.size();
  // Mapping can grow a name, Punycode rarely past twice its UTF-8 length; retry if ICU asks.
  std::size_t capacity = domain.size() * 2 + 16;
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + capacity);
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = uidna_nameToASCII_UTF8(
        uts46(be_strict), domain.data(), static_cast<std::int32_t>(domain.size()),
        out.data() + start, static_cast<std::int32_t>(capacity), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = static_cast<std::size_t>(length);
      continue;
    }
    if (U_FAILURE(status)) {
      return false;
    }
    out.resize(start + static_cast<std::size_t>(length));
    const std::uint32_t errors = be_strict ? info.errors : info.errors & ~kStrictOnlyErrors;
    if (errors != 0) {
      return false;
    }
    return (info.errors & UIDNA_ERROR_HYPHEN_3_4) == 0 ||
           !has_label_decoding_to_ace_prefix(std::string_view(out).substr(start));
  }
  return false;
}

}  // namespace

bool append_domain_to_ascii(std::string& out, std::string_view domain, bool be_strict) {
  const std::size_t start = out.size();
  if (!be_strict) {
    // Browsers accept ASCII names that UTS #46 would refuse (bad Punycode, joiners in "xn--"
    // labels); the standard keeps them, lower-cased, for compatibility. Most names are ASCII,
    // so this is tried first, in one pass.
    out.resize(start + domain.size());
    char* ascii = out.data() + start;
    bool is_ascii_domain = true;
    bool has_forbidden = false;
    for (std::size_t i = 0; i < domain.size(); ++i) {
      const char c = domain[i];
      is_ascii_domain = is_ascii_domain && is_ascii(c);
      has_forbidden = has_forbidden || is_forbidden_domain_code_point(c);
      ascii[i] = to_ascii_lower(c);
    }
    if (is_ascii_domain) {
      return !domain.empty() && !has_forbidden;
    }
    out.resize(start);
  }
  if (!is_well_formed_utf8(domain) || !append_unicode_to_ascii(out, domain, be_strict) ||
      out.size() == start) {
    return false;
  }
  for (std::size_t i = start; i < out.size(); ++i) {
    if (!is_ascii(out[i]) || is_forbidden_domain_code_point(out[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace detail

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string ascii;
  if (!detail::append_domain_to_ascii(ascii, domain, be_strict)) {
    return std::nullopt;
  }
  return ascii;
}

}  // namespace quorbit::url
