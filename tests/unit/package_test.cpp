#include "updater/package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "expect_verdict.hpp"

namespace quorbit::updater {
namespace {

namespace fs = std::filesystem;

struct Entry {
  Entry(std::string path, unsigned type = AE_IFREG, std::string content = "", unsigned mode = 0755,
        bool hardlink = false)
      : path(std::move(path)),
        type(type),
        content(std::move(content)),
        mode(mode),
        hardlink(hardlink) {}

  std::string path;
  unsigned type;
  std::string content;  // a file's bytes, or a link's target
  unsigned mode;
  bool hardlink;
};

// A tar.gz made in memory, as the release tool makes it.
std::vector<unsigned char> tarball(const std::vector<Entry>& entries) {
  std::vector<unsigned char> out(1 << 20);
  std::size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode & 07777);
    if (e.hardlink) {
      archive_entry_set_hardlink(entry, e.content.c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
    } else {
      archive_entry_set_filetype(entry, e.type);
      if (e.type == AE_IFLNK) {
        archive_entry_set_symlink(entry, e.content.c_str());
      } else if (e.type == AE_IFREG) {
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
      }
    }
    archive_write_header(writer, entry);
    if (e.type == AE_IFREG && !e.hardlink) {
      archive_write_data(writer, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  out.resize(used);
  return out;
}

const Entry PROGRAM{"./quorbit-desktop", AE_IFREG, "new program"};

TEST(PackageCheck, RefusesEntriesThatLeaveTheTreeOrAreNotPlainFiles) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* error;  // nullptr: accepted
  };
  const Case cases[] = {
      {"the program and a library",
       {{"./", AE_IFDIR, "", 0755},
        PROGRAM,
        {"./lib/", AE_IFDIR},
        {"./lib/libq.so", AE_IFREG, "x", 0644}},
       nullptr},
      {"a link inside", {PROGRAM, {"lib/current", AE_IFLNK, "../quorbit-desktop"}}, nullptr},
      {"a hard link inside",
       {PROGRAM, {"copy", AE_IFREG, "./quorbit-desktop", 0755, true}},
       nullptr},
      {"../ in a path", {PROGRAM, {"../evil", AE_IFREG, "x"}}, "leads outside"},
      {"../ deep in a path", {PROGRAM, {"lib/../../evil", AE_IFREG, "x"}}, "leads outside"},
      {"an absolute path", {PROGRAM, {"/etc/evil", AE_IFREG, "x"}}, "leads outside"},
      {"a link to an absolute path", {PROGRAM, {"lib", AE_IFLNK, "/etc"}}, "links outside"},
      {"a link climbing out", {PROGRAM, {"lib/up", AE_IFLNK, "../../etc"}}, "links outside"},
      {"a hard link outside",
       {PROGRAM, {"h", AE_IFREG, "../../etc/passwd", 0644, true}},
       "links outside"},
      {"a FIFO", {PROGRAM, {"fifo", AE_IFIFO}}, "not a file, directory or link"},
      {"a character device", {PROGRAM, {"null", AE_IFCHR}}, "not a file, directory or link"},
      {"a block device", {PROGRAM, {"sda", AE_IFBLK}}, "not a file, directory or link"},
      {"setuid", {PROGRAM, {"su", AE_IFREG, "x", 04755}}, "setuid"},
      {"setgid directory", {PROGRAM, {"g/", AE_IFDIR, "", 02755}}, "setuid"},
      {"no program", {{"other", AE_IFREG, "x"}}, "holds no executable quorbit-desktop"},
      {"the program not executable",
       {{"quorbit-desktop", AE_IFREG, "x", 0644}},
       "holds no executable"},
      {"the program only deeper down",
       {{"bin/quorbit-desktop", AE_IFREG, "x"}},
       "holds no executable"},
  };
  for (const auto& c : cases) {
    testing::expect_verdict(check_package(tarball(c.entries), "quorbit-desktop"), c.name, c.error);
  }
}

TEST(PackageCheck, DamagedDataIsRefused) {
  auto package = tarball({PROGRAM, {"lib", AE_IFREG, std::string(50000, 'x')}});
  EXPECT_FALSE(check_package(std::vector<unsigned char>(package.begin(), package.begin() + 60),
                             "quorbit-desktop"));
  EXPECT_FALSE(check_package(std::vector<unsigned char>{'n', 'o', 'p', 'e'}, "quorbit-desktop"));
}

class PackageInstall : public ::testing::Test {
 protected:
  PackageInstall() {
    char pattern[] = "/tmp/quorbit-install-test-XXXXXX";
    root = mkdtemp(pattern);
    app = root / "app";
    fs::create_directories(app / "lib");
    write(app / "quorbit-desktop", "old program");
    write(app / "lib/old.so", "old library");
  }
  ~PackageInstall() override { fs::remove_all(root); }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      names.push_back(item.path().lexically_relative(root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  fs::path app;
};

TEST_F(PackageInstall, ReplacesTheWholeTreeAndLeavesNothingBehind) {
  const auto result = install_package(tarball({PROGRAM,
                                               {"./lib/", AE_IFDIR},
                                               {"./lib/new.so", AE_IFREG, "n", 0644},
                                               {"lib/link", AE_IFLNK, "new.so"}}),
                                      app, "quorbit-desktop");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read(app / "quorbit-desktop"), "new program");
  EXPECT_EQ(read(app / "lib/link"), "n");
  EXPECT_EQ(listing(), (std::vector<std::string>{"app", "app/lib", "app/lib/link", "app/lib/new.so",
                                                 "app/quorbit-desktop"}));
  EXPECT_NE(fs::status(app / "quorbit-desktop").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST_F(PackageInstall, ARefusedPackageLeavesTheInstalledTreeAsItWas) {
  const auto before = listing();
  for (const auto& entries : std::vector<std::vector<Entry>>{
           {PROGRAM, {"../evil", AE_IFREG, "x"}},
           {PROGRAM, {"lib", AE_IFLNK, "/etc"}, {"lib/passwd", AE_IFREG, "x"}},
           {{"other", AE_IFREG, "x"}},
       }) {
    EXPECT_FALSE(install_package(tarball(entries), app, "quorbit-desktop"));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read(app / "quorbit-desktop"), "old program");
  }
  EXPECT_FALSE(fs::exists(root / "evil"));
}

TEST_F(PackageInstall, LeftoversOfAKilledInstallationAreCleared) {
  fs::create_directories(root / ".app.update-abc123/lib");
  ASSERT_TRUE(install_package(tarball({PROGRAM}), app, "quorbit-desktop"));
  EXPECT_EQ(listing(), (std::vector<std::string>{"app", "app/quorbit-desktop"}));
}

TEST_F(PackageInstall, AMissingDirectoryOrASharedOneIsNeverReplaced) {
  EXPECT_FALSE(install_package(tarball({PROGRAM}), root / "absent", "quorbit-desktop"));
  const auto refused = install_package(tarball({PROGRAM}), "/usr/bin", "quorbit-desktop");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("holds other programs"), std::string::npos);
}

}  // namespace
}  // namespace quorbit::updater
