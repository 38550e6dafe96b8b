/*
 * Pins down which document a download is charged to, whether that document may save files, and
 * under what name the file is saved. The verdict combines the address of the window's page with
 * what the request tells about itself, and a refusal also names the asker it was charged to. Names
 * are then handled apart from the verdict: one function makes a suggestion fit for a single file
 * and another numbers it when it is taken. Both keep the same length limit.
 */
#include "shell/downloads/download_policy.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fake_shell.hpp"

namespace quorbit::shell {
namespace {

// The page varies here while the request carries no headers, so the verdict rests on addresses
// alone. Hosts must match at a dot: "evil" + domain ends with the right text and domain +
// ".evil.example" starts with it, yet both are refused.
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
    // The page's own download link to a file beside it.
    const std::string file = c.page.empty() ? "" : c.page + "/export.csv";
    // The four empty strings are the destination, site, referrer and origin, in the order the next
    // test fills them.
    const DownloadVerdict verdict = download_verdict({c.page, file, "", "", "", ""}, hosts);
    EXPECT_EQ(verdict.accepted, c.accepted) << c.page;
    if (!c.accepted) {
      // For a page that is itself refused the asker is the page, not the address of the file it
      // links to.
      EXPECT_EQ(verdict.asker, c.page);
    }
  }
}

// The window's page is an admin page in every case, so each refusal comes from the request. A
// referrer, when there is one, decides: the admin page may fetch a file from files.example, while
// a frame of another host may not fetch even an admin attachment. Without a referrer a usable
// origin decides; the origin "null" tells nothing.
TEST(Downloads, a_download_is_saved_only_when_the_document_that_asked_for_it_is_an_admin_page) {
  const HostSettings hosts = testing::beta_config().hosts;
  const std::string admin = "https://beta." + hosts.admin_domain;
  const std::string page = admin + "/admin/";
  const std::string frame = "https://accounts.google.com/frame";
  const struct {
    std::string what;
    // The destination and site hold the values a browser sends as Sec-Fetch-Dest and
    // Sec-Fetch-Site. Site "none" means that no page started the load, which is accepted for a
    // "document" and refused for an "iframe". "same-origin" lets the file's own address stand in
    // for a missing referrer, whereas "cross-site" without referrer and origin is refused even for
    // an admin address.
    std::string url, destination, site, referrer, origin;
    bool accepted;
    // Who a refusal is charged to: the referrer, else the origin, else the file's own address. It
    // is left empty for accepted cases, where it is not compared.
    std::string asker;
  } cases[] = {
      // Started by a download link or a page-made file: no request headers at all.
      {"the admin page's download link", admin + "/admin/export.csv", "", "", "", "", true, ""},
      {"a blob the admin page made", "blob:" + admin + "/4f1e", "", "", "", "", true, ""},
      {"a frame's download link to a file of its own host", "https://accounts.google.com/x.csv", "",
       "", "", "", false, "https://accounts.google.com/x.csv"},
      {"a blob a frame made", "blob:https://accounts.google.com/4f1e", "", "", "", "", false,
       "blob:https://accounts.google.com/4f1e"},
      {"inline data, whose maker cannot be told", "data:text/csv,1", "", "", "", "", false,
       "data:text/csv,1"},
      // Turned into a download by the answer to a navigation.
      {"the admin page going to an attachment", admin + "/admin/export.csv", "document",
       "same-origin", page, "", true, ""},
      {"the admin page going to a file elsewhere", "https://files.example/export.csv", "document",
       "cross-site", admin + "/", "", true, ""},
      {"an admin frame without a referrer going to an attachment beside it",
       admin + "/admin/export.csv", "iframe", "same-origin", "", "", true, ""},
      {"the program's own load of an attachment", admin + "/admin/export.csv", "document", "none",
       "", "", true, ""},
      {"a frame going to an attachment of its own host", "https://accounts.google.com/x.csv",
       "iframe", "same-origin", frame, "", false, frame},
      {"a frame posting a form whose answer is an attachment, without a referrer",
       "https://accounts.google.com/x", "iframe", "same-origin", "", "https://accounts.google.com",
       false, "https://accounts.google.com"},
      {"a frame with neither referrer nor origin going to an admin attachment",
       admin + "/admin/export.csv", "iframe", "cross-site", "", "", false,
       admin + "/admin/export.csv"},
      {"a frame going to an admin attachment", admin + "/admin/export.csv", "iframe", "cross-site",
       frame, "", false, frame},
      {"a frame sending the top page to an attachment of its own host",
       "https://accounts.google.com/x.csv", "document", "same-origin", frame, "", false, frame},
      {"a referrer-less frame posting to its own host", "https://accounts.google.com/x", "iframe",
       "same-origin", "", "null", false, "https://accounts.google.com/x"},
      {"a start of nobody's in a frame", admin + "/admin/export.csv", "iframe", "none", "", "",
       false, admin + "/admin/export.csv"},
  };
  for (const auto& c : cases) {
    // Destination "document" alone proves nothing, since a frame can send the top page somewhere;
    // that case is refused by its referrer.
    const DownloadVerdict verdict =
        download_verdict({page, c.url, c.destination, c.site, c.referrer, c.origin}, hosts);
    EXPECT_EQ(verdict.accepted, c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(verdict.asker, c.asker) << c.what;
    }
  }
}

// What follows the last slash or backslash is kept, so "dir/" leaves nothing and falls back to
// "download". Trailing dots and spaces go too, while letters outside ASCII stay.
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
  // Both numbers count bytes without the 4 of ".csv". A name of 255 bytes would fit the file
  // system by itself, but not with WebKit's ending, so its stem of 251 is cut to 240.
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
  // Without an extension the whole limit belongs to the stem, so 245 bytes lose exactly one.
  EXPECT_EQ(safe_download_name(std::string(fits + 1, 'b')), std::string(fits, 'b'));
  std::string accents;
  for (int i = 0; i < 200; ++i) {
    accents += "é";
  }
  const std::string cut = safe_download_name(accents + ".pdf");
  EXPECT_LE(cut.size(), fits);
  EXPECT_EQ(cut.substr(cut.size() - 4), ".pdf");
  // The accents make 400 bytes of two-byte characters before a four-byte extension, so any cut
  // between whole characters leaves an even size.
  EXPECT_EQ(cut.size() % 2, 0u) << "a two-byte character was split";
  // Numbering must keep to the limit as well: the 244-byte name gives up 5 bytes of its stem for "
  // (12)" and stays at 244.
  const std::string numbered = numbered_download_name(std::string(240, 'a') + ".csv", 12);
  EXPECT_EQ(numbered, std::string(235, 'a') + " (12).csv");
}

// The number goes before the last dot only, so "archive.tar.gz" becomes "archive.tar (3).gz"; a
// name without a dot gets it at the end.
TEST(Downloads, a_taken_name_is_numbered_before_its_extension) {
  EXPECT_EQ(numbered_download_name("export.csv", 1), "export.csv");
  EXPECT_EQ(numbered_download_name("export.csv", 2), "export (2).csv");
  EXPECT_EQ(numbered_download_name("archive.tar.gz", 3), "archive.tar (3).gz");
  EXPECT_EQ(numbered_download_name("README", 2), "README (2)");
  EXPECT_EQ(numbered_download_name("download", 10), "download (10)");
}

}  // namespace
}  // namespace quorbit::shell
