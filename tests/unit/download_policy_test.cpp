/*
 * Pins down who may download and under what name a download is saved. One check judges a page's
 * address against the configured hosts, another turns a suggested name into one fit for a single
 * file in a folder, and a third numbers a name that is already taken. The name functions share one
 * length limit, which the long-name test applies to both.
 */
#include "shell/download_policy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fake_shell.hpp"

namespace quorbit::shell {
namespace {

// The host is compared as a whole with its dots: a bare suffix match would let "evil" + domain
// through, and a prefix match domain + ".evil.example".
TEST(Downloads, only_admin_pages_over_https_and_their_blob_documents_may_save_files) {
  const HostSettings hosts = testing::beta_config().hosts;
  const std::string domain = hosts.admin_domain;
  const struct {
    std::string page;
    bool accepted;
  } cases[] = {
      {"https://" + domain + "/admin/leads", true},
      {"https://beta." + domain + "/admin/", true},
      {"http://beta." + domain + "/admin/", false},
      {"https://evil" + domain + "/", false},
      {"https://" + domain + ".evil.example/", false},
      {"https://accounts.google.com/", false},
      {"blob:https://beta." + domain + "/2b1c", true},
      {"blob:https://outside.example/2b1c", false},
      {"data:text/html,hello", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accepts_download(c.page, hosts), c.accepted) << c.page;
  }
}

// Backslashes separate folders just as slashes do, each control character becomes one underscore,
// and a name with nothing left becomes "download".
TEST(Downloads, a_suggested_name_loses_folders_leading_dots_and_control_characters) {
  const struct {
    std::string suggested;
    std::string safe;
  } cases[] = {
      {"export.csv", "export.csv"},
      {"../x.desktop", "x.desktop"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\boot.ini", "boot.ini"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"a\nb\tc.txt", "a_b_c.txt"},
      {"report. ", "report"},
      {"Übersicht März.pdf", "Übersicht März.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_download_name(c.suggested), c.safe) << c.suggested;
  }
}

TEST(Downloads,
     a_long_name_is_cut_so_its_partial_file_fits_keeping_its_extension_and_whole_characters) {
  // WebKit first writes "<name>.wkdownload": 11 bytes more, within the file system's 255.
  constexpr std::size_t fits = 255 - 11;
  // Sizes are in bytes. A stem of 241 with ".csv" makes 245, one too many, so the stem is cut to
  // 240 and the result is 244 again.
  const struct {
    std::size_t stem;
    std::size_t kept_stem;
  } cases[] = {{244 - 4, 240}, {245 - 4, 240}, {250 - 4, 240}, {255 - 4, 240}, {300, 240}};
  for (const auto& c : cases) {
    EXPECT_EQ(safe_download_name(std::string(c.stem, 'a') + ".csv"),
              std::string(c.kept_stem, 'a') + ".csv")
        << c.stem + 4 << " bytes";
  }
  EXPECT_EQ(safe_download_name(std::string(fits, 'b')), std::string(fits, 'b'));
  EXPECT_EQ(safe_download_name(std::string(fits + 1, 'b')), std::string(fits, 'b'));
  std::string accents;
  for (int i = 0; i < 200; ++i) {
    accents += "é";
  }
  const std::string cut = safe_download_name(accents + ".pdf");
  EXPECT_LE(cut.size(), fits);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".pdf");
  // In UTF-8 each "é" takes two bytes and ".pdf" takes four, so an odd total would mean half a
  // character was left.
  EXPECT_EQ(cut.size() % 2, 0u) << "a two-byte character was split";
  // The number takes its room from the stem: " (12)" is 5 bytes, so 240 becomes 235, and 235 + 5 +
  // 4 is 244.
  const std::string numbered = numbered_download_name(std::string(240, 'a') + ".csv", 12);
  EXPECT_EQ(numbered, std::string(235, 'a') + " (12).csv");
}

// Number 1 leaves the name alone, and only the part after the last dot counts as the extension.
TEST(Downloads, a_taken_name_is_numbered_before_its_extension) {
  EXPECT_EQ(numbered_download_name("export.csv", 1), "export.csv");
  EXPECT_EQ(numbered_download_name("export.csv", 2), "export (2).csv");
  EXPECT_EQ(numbered_download_name("archive.tar.gz", 3), "archive.tar (3).gz");
  EXPECT_EQ(numbered_download_name("README", 2), "README (2)");
  EXPECT_EQ(numbered_download_name("download", 10), "download (10)");
}

}  // namespace
}  // namespace quorbit::shell
