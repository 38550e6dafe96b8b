// The URL forms the app's navigation decisions meet: the admin's own URLs and the tricks that
// try to pass another host off as it.
#include "url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace {

using quorbit::url::domain_to_ascii;
using quorbit::url::parse;

constexpr std::string_view kAdminBase = "https://beta.quorbit.io/admin/leads/7";

struct Case {
  std::string_view input;
  std::optional<std::string_view> href;  // nullopt: the parse fails
  std::string_view hostname;
};

// Each input, parsed on its own, with the serialization and host the web view sees.
const std::vector<Case> kCases = {
    // Trailing dots and case: the host keeps its dot, and only the path keeps its case.
    {"https://beta.quorbit.io./admin", "https://beta.quorbit.io./admin", "beta.quorbit.io."},
    {"HTTPS://BETA.Quorbit.IO/Admin", "https://beta.quorbit.io/Admin", "beta.quorbit.io"},
    // User info is not the host, whatever it looks like.
    {"https://quorbit.io@evil.com/", "https://quorbit.io@evil.com/", "evil.com"},
    {"https://beta.quorbit.io:443@evil.com/", "https://beta.quorbit.io:443@evil.com/", "evil.com"},
    {"https://a@b@evil.com/", "https://a%40b@evil.com/", "evil.com"},
    {"https://evil.com#@beta.quorbit.io/", "https://evil.com/#@beta.quorbit.io/", "evil.com"},
    {"https://evil.com?@beta.quorbit.io/", "https://evil.com/?@beta.quorbit.io/", "evil.com"},
    {"https://beta.quorbit.io@/", std::nullopt, ""},
    // A backslash is a slash in special URLs, so it ends the host.
    {"https://evil.com\\@beta.quorbit.io/", "https://evil.com/@beta.quorbit.io/", "evil.com"},
    {"https:\\\\beta.quorbit.io\\admin\\leads", "https://beta.quorbit.io/admin/leads",
     "beta.quorbit.io"},
    {"https:evil.com/", "https://evil.com/", "evil.com"},
    {"https:///\\//evil.com/", "https://evil.com/", "evil.com"},
    // Percent-encoding in a domain is decoded before anything else looks at it.
    {"https://evil%2Ecom/", "https://evil.com/", "evil.com"},
    {"https://beta%2equorbit%2Eio/", "https://beta.quorbit.io/", "beta.quorbit.io"},
    {"https://beta.quorbit.io%2F.evil.com/", std::nullopt, ""},
    {"https://beta.quorbit.io%00.evil.com/", std::nullopt, ""},
    {"https://beta.quorbit.io%zz/", std::nullopt, ""},
    // Full-width letters and dots map to the ASCII host they look like.
    {"https://\uFF42\uFF45\uFF54\uFF41\uFF0E\uFF51\uFF55\uFF4F\uFF52\uFF42\uFF49\uFF54\u3002io/",
     "https://beta.quorbit.io/", "beta.quorbit.io"},
    {"https://B\u00DCCHER.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
    {"https://beta.quorbit.io\u200D/", std::nullopt, ""},
    // IPv4 in every form is one address.
    {"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1"},
    {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1"},
    {"http://017700000001/", "http://127.0.0.1/", "127.0.0.1"},
    {"http://127.1/", "http://127.0.0.1/", "127.0.0.1"},
    {"http://0x7F.0.0.0x1./", "http://127.0.0.1/", "127.0.0.1"},
    {"http://4294967295/", "http://255.255.255.255/", "255.255.255.255"},
    {"http://4294967296/", std::nullopt, ""},
    {"http://1.2.3.4.5/", std::nullopt, ""},
    {"http://256.0.0.1/", std::nullopt, ""},
    {"http://beta.quorbit.0x/", std::nullopt, ""},
    {"http://beta.quorbit.io1/", "http://beta.quorbit.io1/", "beta.quorbit.io1"},
    // IPv6, compressed and with IPv4 inside.
    {"http://[0:0:0:0:0:ffff:7F00:1]/", "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]"},
    {"http://[::127.0.0.1]/", "http://[::7f00:1]/", "[::7f00:1]"},
    {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "[1:0:0:2::3]"},
    {"http://[::1/", std::nullopt, ""},
    {"http://[::1]x/", std::nullopt, ""},
    // Ports: the default one is dropped, others kept, out-of-range ones refused.
    {"https://beta.quorbit.io:443/", "https://beta.quorbit.io/", "beta.quorbit.io"},
    {"https://beta.quorbit.io:0443/", "https://beta.quorbit.io/", "beta.quorbit.io"},
    {"https://beta.quorbit.io:80/", "https://beta.quorbit.io:80/", "beta.quorbit.io"},
    {"https://beta.quorbit.io:65536/", std::nullopt, ""},
    {"https://beta.quorbit.io:44a/", std::nullopt, ""},
    // Tabs, newlines and surrounding controls vanish before parsing, even inside the scheme.
    {"java\nscript:alert(1)", "javascript:alert(1)", ""},
    {" \x01JavaScript:alert(1)\t", "javascript:alert(1)", ""},
    {"https://beta.quor\tbit.io/", "https://beta.quorbit.io/", "beta.quorbit.io"},
    // Schemes with opaque paths.
    {"about:blank#x", "about:blank#x", ""},
    {"data:text/html,<b>hi</b>", "data:text/html,<b>hi</b>", ""},
    {"blob:https://beta.quorbit.io/5f0c", "blob:https://beta.quorbit.io/5f0c", ""},
    {"mailto:team@quorbit.io", "mailto:team@quorbit.io", ""},
    // Dot segments, encoded or not, never climb above the root.
    {"https://beta.quorbit.io/admin/../../../etc", "https://beta.quorbit.io/etc",
     "beta.quorbit.io"},
    {"https://beta.quorbit.io/admin/%2e%2E/x", "https://beta.quorbit.io/x", "beta.quorbit.io"},
    {"https://beta.quorbit.io/a%2fb", "https://beta.quorbit.io/a%2fb", "beta.quorbit.io"},
    // Files: an empty host, localhost dropped, drive letters normalized.
    {"file:///etc/passwd", "file:///etc/passwd", ""},
    {"file://localhost/etc/passwd", "file:///etc/passwd", ""},
    {"file:///C|/Users/../x", "file:///C:/x", ""},
    {"file://server/share", "file://server/share", "server"},
    // Non-special schemes keep their host opaque.
    {"quorbit://Open/Lead?id=7", "quorbit://Open/Lead?id=7", "Open"},
    {"web+x:/.//not-a-host/", "web+x:/.//not-a-host/", ""},
    // Bytes that are not UTF-8 are taken as U+FFFD.
    {"https://beta.quorbit.io/\xFF", "https://beta.quorbit.io/%EF%BF%BD", "beta.quorbit.io"},
    {"https://beta.quorbit.io\xFF/", std::nullopt, ""},
    {"", std::nullopt, ""},
    {"beta.quorbit.io/admin", std::nullopt, ""},
};

TEST(Url, each_tricky_url_parses_to_the_href_and_host_the_web_view_sees) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    const auto url = parse(c.input);
    ASSERT_EQ(url.has_value(), c.href.has_value());
    if (url) {
      EXPECT_EQ(url->href(), *c.href);
      EXPECT_EQ(url->hostname(), c.hostname);
    }
  }
}

TEST(Url, every_parsed_url_parses_again_to_itself) {
  const auto base = parse(kAdminBase);
  ASSERT_TRUE(base);
  for (const auto& c : kCases) {
    for (const auto* against : {static_cast<const quorbit::url::Url*>(nullptr), &*base}) {
      SCOPED_TRACE(c.input);
      const auto url = parse(c.input, against);
      if (url) {
        const auto again = parse(url->href());
        ASSERT_TRUE(again);
        EXPECT_TRUE(*again == *url) << url->href() << " became " << again->href();
      }
    }
  }
}

TEST(Url, an_admin_url_parses_into_its_parts) {
  const auto url = parse("https://beta.quorbit.io/admin/leads/7?tab=notes#x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_TRUE(url->is_special());
  EXPECT_EQ(url->username(), "");
  EXPECT_EQ(url->password(), "");
  EXPECT_EQ(url->host(), "beta.quorbit.io");
  EXPECT_EQ(url->port(), std::nullopt);
  EXPECT_EQ(url->path(), "/admin/leads/7");
  EXPECT_FALSE(url->has_opaque_path());
  EXPECT_EQ(url->query(), "tab=notes");
  EXPECT_EQ(url->fragment(), "x");
  EXPECT_EQ(url->origin(), "https://beta.quorbit.io");
}

TEST(Url, user_info_port_and_empty_query_and_fragment_are_parts_of_their_own) {
  const auto url = parse("https://me:secret@beta.quorbit.io:8443/?#");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->username(), "me");
  EXPECT_EQ(url->password(), "secret");
  EXPECT_EQ(url->host(), "beta.quorbit.io");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->host_and_port(), "beta.quorbit.io:8443");
  EXPECT_EQ(url->query(), "");
  EXPECT_EQ(url->search(), "");
  EXPECT_EQ(url->fragment(), "");
  EXPECT_EQ(url->hash(), "");
  EXPECT_EQ(url->origin(), "https://beta.quorbit.io:8443");
}

TEST(Url, a_relative_reference_resolves_against_the_admin_page) {
  const auto base = parse(kAdminBase);
  ASSERT_TRUE(base);
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"8", "https://beta.quorbit.io/admin/leads/8"},
      {"../deals?stage=won", "https://beta.quorbit.io/admin/deals?stage=won"},
      {"?tab=files", "https://beta.quorbit.io/admin/leads/7?tab=files"},
      {"#notes", "https://beta.quorbit.io/admin/leads/7#notes"},
      {"", "https://beta.quorbit.io/admin/leads/7"},
      {"/settings", "https://beta.quorbit.io/settings"},
      {"//evil.com/x", "https://evil.com/x"},
      {"/\\evil.com/x", "https://evil.com/x"},
      {"\\\\evil.com", "https://evil.com/"},
      {"https:other", "https://beta.quorbit.io/admin/leads/other"},
      {"http:other", "http://other/"},
      {"javascript:void(0)", "javascript:void(0)"},
  };
  for (const auto& [input, href] : cases) {
    SCOPED_TRACE(input);
    const auto url = parse(input, &*base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->href(), href);
  }
}

TEST(Url, urls_with_an_opaque_path_have_no_host) {
  for (const std::string_view input : {"about:blank#x", "javascript:alert(1)", "data:,x"}) {
    SCOPED_TRACE(input);
    const auto url = parse(input);
    ASSERT_TRUE(url);
    EXPECT_TRUE(url->has_opaque_path());
    EXPECT_EQ(url->host(), std::nullopt);
    EXPECT_FALSE(url->is_special());
    EXPECT_EQ(url->origin(), "null");
  }
  const auto blank = parse("about:blank#x");
  EXPECT_EQ(blank->path(), "blank");
  EXPECT_EQ(blank->fragment(), "x");
  // Only a fragment can be resolved against such a URL.
  EXPECT_EQ(parse("#y", &*blank)->href(), "about:blank#y");
  EXPECT_FALSE(parse("other", &*blank));
}

TEST(Url, a_blob_url_has_the_origin_of_the_http_url_inside_it) {
  EXPECT_EQ(parse("blob:https://beta.quorbit.io/5f0c")->origin(), "https://beta.quorbit.io");
  EXPECT_EQ(parse("blob:https://evil.com:8443/5f0c")->origin(), "https://evil.com:8443");
  EXPECT_EQ(parse("blob:null/5f0c")->origin(), "null");
  EXPECT_EQ(parse("blob:blob:https://beta.quorbit.io/5f0c")->origin(), "null");
  EXPECT_EQ(parse("blob:file:///tmp/x")->origin(), "null");
}

TEST(Url, a_file_url_has_an_empty_host_rather_than_none) {
  const auto url = parse("file:///etc/passwd");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host(), "");
  EXPECT_EQ(url->origin(), "null");
  const auto opaque = parse("quorbit:/no/host");
  ASSERT_TRUE(opaque);
  EXPECT_EQ(opaque->host(), std::nullopt);
}

TEST(DomainToAscii, lenient_mode_keeps_what_browsers_keep_and_strict_mode_refuses_it) {
  struct DomainCase {
    std::string_view domain;
    std::optional<std::string_view> lenient;
    std::optional<std::string_view> strict;
  };
  const DomainCase cases[] = {
      {"Beta.Quorbit.IO", "beta.quorbit.io", "beta.quorbit.io"},
      {"b\u00FCcher.example", "xn--bcher-kva.example", "xn--bcher-kva.example"},
      {"under_score.example", "under_score.example", std::nullopt},
      {"-lead.example", "-lead.example", std::nullopt},
      {"ab--c.example", "ab--c.example", std::nullopt},
      {"a..b", "a..b", std::nullopt},
      {"xn--a.example", "xn--a.example", std::nullopt},
      {"xn--a.\u00DF", std::nullopt, std::nullopt},
      {"ab--c.\u00DF", "ab--c.xn--zca", std::nullopt},
      {"xn--xn--zca-hia.\u00DF", std::nullopt, std::nullopt},
      {"a b.example", std::nullopt, std::nullopt},
      {"\u200D.example", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    EXPECT_EQ(domain_to_ascii(c.domain, false), c.lenient);
    EXPECT_EQ(domain_to_ascii(c.domain, true), c.strict);
  }
}

}  // namespace
