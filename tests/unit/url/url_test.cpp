#include <gtest/gtest.h>

#include "url/url.hpp"

namespace {

using quorbit::url::parse;

TEST(Url, an_admin_url_parses_into_its_parts) {
  const auto url = parse("https://beta.quorbit.io/admin/leads/7?tab=notes#x");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->host(), "beta.quorbit.io");
  EXPECT_EQ(url->path(), "/admin/leads/7");
  EXPECT_EQ(url->query(), "tab=notes");
  EXPECT_EQ(url->fragment(), "x");
}

}  // namespace
