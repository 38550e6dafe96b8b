/*
 * Builds tar.gz packages in memory with libarchive and runs them through the checking and
 * installing of updates. The first tests ask only whether an archive is accepted, varying its
 * paths, links, file kinds, marker and size. The later ones install into a temporary folder and
 * compare the tree on disk before and after. Entry describes one archive member, tarball writes a
 * list of them as given, and package adds a valid marker first. Tests that need a missing or
 * faulty marker therefore call tarball directly.
 */
#include "updater/package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expect_verdict.hpp"
#include "updater/install_folder.hpp"

namespace quorbit::updater {
namespace {

namespace fs = std::filesystem;

// The constructor's defaults let a case name only what matters to it. A plain entry is an
// executable regular file, so a case about a program that cannot be run has to pass 0644 itself.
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
  // When set, content holds the path linked to, and tarball ignores type.
  bool hardlink;
};

// A tar.gz made in memory, as the release tool makes it.
std::vector<unsigned char> tarball(const std::vector<Entry>& entries) {
  // The whole compressed archive has to fit into these 16 MiB; the unused rest is cut off at the
  // end.
  std::vector<unsigned char> out(16 << 20);
  std::size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // The mask keeps the setuid, setgid and sticky bits along with the permissions, so that a mode
    // such as 04755 reaches the archive.
    archive_entry_set_perm(entry, e.mode & 07777);
    if (e.hardlink) {
      // A hard link is stored as the path of another entry and carries no bytes of its own, so
      // neither a size nor data is written for it.
      archive_entry_set_hardlink(entry, e.content.c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
    } else {
      archive_entry_set_filetype(entry, e.type);
      if (e.type == AE_IFLNK) {
        archive_entry_set_symlink(entry, e.content.c_str());
      } else if (e.type == AE_IFREG) {
        // The header goes out before the data and states its length, so the size has to be known
        // by then.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
      }
    }
    archive_write_header(writer, entry);
    if (e.type == AE_IFREG && !e.hardlink) {
      archive_write_data(writer, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing flushes what the gzip filter still holds, so the count of used bytes is final only
  // after this call.
  archive_write_close(writer);
  archive_write_free(writer);
  out.resize(used);
  return out;
}

// The leading "./" is part of the test: the check has to treat this path as the same as a bare
// quorbit-desktop at the root.
const Entry PROGRAM{"./quorbit-desktop", AE_IFREG, "new program"};

// The entries name what the package brings at the top level of its folder. The installer compares
// an installed folder with this list, so a test that puts another name there makes the folder
// count as shared.
std::string marker_text(const std::string& version) {
  return R"({"package": "quorbit-desktop", "version": ")" + version +
         R"(", "entries": ["lib", "quorbit-desktop", "quorbit-package.json"]})";
}

Entry marker(const std::string& version = "2.0.0") {
  return {"./quorbit-package.json", AE_IFREG, marker_text(version), 0644};
}

// A package as the release tool makes it: the given entries and the marker.
std::vector<unsigned char> package(std::vector<Entry> entries,
                                   const std::string& version = "2.0.0") {
  // Added last, so the check has to read past the other entries before it finds the marker.
  entries.push_back(marker(version));
  return tarball(entries);
}

// A symbolic link is judged from the folder it lies in. From lib, "../quorbit-desktop" stays at
// the root and is accepted, while "../../etc" climbs one level too far. A hard link's target
// counts from the root of the package instead.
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
  // Each archive gets a valid marker here, so a refusal cannot come from a missing one.
  for (const auto& c : cases) {
    testing::expect_verdict(check_package(package(c.entries), "quorbit-desktop"), c.name, c.error);
  }
}

// Comparing path texts is not enough once links are followed. With x/y pointing to "..", the
// target "x/y/.." looks like x, but x/y is already the root, so the last step leaves the tree. In
// the same way "a/a/a/../x" goes above the root when a points to ".".
TEST(PackageCheck, LinksAreJudgedByWhereTheyLeadWhenThePackagesOwnLinksAreFollowed) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* error;  // nullptr: accepted
  };
  // Two links that point at each other lead nowhere and are refused with the same text as those
  // that leave. An entry beneath a link is refused even if the link stays inside, and a hard link
  // has to name a regular file directly, without passing through a link. "x" and "./x" count as
  // one path.
  const Case cases[] = {
      {"a chain of library links",
       {PROGRAM,
        {"lib/libq.so.1.2", AE_IFREG, "x", 0644},
        {"lib/libq.so.1", AE_IFLNK, "libq.so.1.2"},
        {"lib/libq.so", AE_IFLNK, "libq.so.1"},
        {"current", AE_IFLNK, "lib/libq.so"}},
       nullptr},
      {"a link to the root and back down",
       {PROGRAM, {"x/self", AE_IFLNK, ".."}, {"y", AE_IFLNK, "x/self/quorbit-desktop"}},
       nullptr},
      {"a link whose .. follows another link to the root",
       {PROGRAM, {"x/", AE_IFDIR}, {"x/y", AE_IFLNK, ".."}, {"z", AE_IFLNK, "x/y/.."}},
       "links outside the tree"},
      {"a link to the root, climbed through again",
       {PROGRAM, {"a", AE_IFLNK, "."}, {"b", AE_IFLNK, "a/a/a/../x"}},
       "links outside the tree"},
      {"a link through a deeper link",
       {PROGRAM,
        {"d/e/", AE_IFDIR},
        {"d/e/up", AE_IFLNK, "../.."},
        {"out", AE_IFLNK, "d/e/up/../.."}},
       "links outside the tree"},
      {"two links pointing at each other",
       {PROGRAM, {"a", AE_IFLNK, "b"}, {"b", AE_IFLNK, "a"}},
       "links outside the tree"},
      {"an entry written through a link",
       {PROGRAM, {"sub/", AE_IFDIR}, {"lib", AE_IFLNK, "sub"}, {"lib/x", AE_IFREG, "x"}},
       "lies beneath a link"},
      {"a hard link to a link",
       {PROGRAM, {"l", AE_IFLNK, "quorbit-desktop"}, {"h", AE_IFREG, "l", 0644, true}},
       "no file of the package"},
      {"a hard link through a link",
       {PROGRAM, {"up", AE_IFLNK, "."}, {"h", AE_IFREG, "up/quorbit-desktop", 0644, true}},
       "no file of the package"},
      {"a path given twice",
       {PROGRAM, {"x", AE_IFREG, "1"}, {"./x", AE_IFLNK, "quorbit-desktop"}},
       "twice"},
  };
  for (const auto& c : cases) {
    testing::expect_verdict(check_package(package(c.entries), "quorbit-desktop"), c.name, c.error);
  }
}

TEST(PackageCheck, ThePackageCarriesItsMarker) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* error;  // nullptr: accepted
  };
  // Only a regular file at the root counts as the marker, and its product name, version and size
  // are all checked. The last case holds 102400 spaces and must be refused for its size, before
  // its content is judged.
  const Case cases[] = {
      {"the marker", {PROGRAM, marker("3.1.0")}, nullptr},
      {"no marker", {PROGRAM}, "holds no quorbit-package.json at its root"},
      {"the marker only deeper down",
       {PROGRAM, {"lib/quorbit-package.json", AE_IFREG, marker_text("3.1.0")}},
       "holds no quorbit-package.json"},
      {"the marker as a link",
       {PROGRAM, {"quorbit-package.json", AE_IFLNK, "quorbit-desktop"}},
       "holds no quorbit-package.json"},
      {"another product's marker",
       {PROGRAM,
        {"quorbit-package.json", AE_IFREG,
         R"({"package": "other", "version": "1.0.0", "entries": []})"}},
       "damaged"},
      {"a marker without a version",
       {PROGRAM,
        {"quorbit-package.json", AE_IFREG, R"({"package": "quorbit-desktop", "entries": []})"}},
       "not a semantic version"},
      {"a marker of 100 KiB",
       {PROGRAM, {"quorbit-package.json", AE_IFREG, std::string(100 << 10, ' ')}},
       "larger than"},
  };
  for (const auto& c : cases) {
    // Uses tarball because every case brings its own marker or deliberately leaves it out.
    const auto checked = check_package(tarball(c.entries), "quorbit-desktop");
    testing::expect_verdict(checked, c.name, c.error);
    if (checked) {
      // Only the first case is accepted, so the version reported must be the one written in its
      // marker.
      EXPECT_EQ(checked->version, "3.1.0");
    }
  }
}

// Sizes are counted unpacked. The first package holds 11 bytes of program, 800 of data and 113 of
// marker, 924 in all and under 1000; the second passes the limit with its two files of 600 alone.
TEST(PackageCheck, SizeAndNumberOfEntriesAreCapped) {
  const PackageLimits limits{.total_bytes = 1000, .entries = 5};
  testing::expect_verdict(check_package(package({PROGRAM, {"a", AE_IFREG, std::string(800, 'x')}}),
                                        "quorbit-desktop", limits),
                          "just under the size", nullptr);
  testing::expect_verdict(check_package(package({PROGRAM,
                                                 {"a", AE_IFREG, std::string(600, 'x')},
                                                 {"b", AE_IFREG, std::string(600, 'x')}}),
                                        "quorbit-desktop", limits),
                          "over the size", "unpacks to more than 1000 bytes");
  // The marker counts as an entry too: the program, three folders and the marker make exactly
  // five, which is still allowed.
  testing::expect_verdict(
      check_package(package({PROGRAM, {"a/", AE_IFDIR}, {"b/", AE_IFDIR}, {"c/", AE_IFDIR}}),
                    "quorbit-desktop", limits),
      "five entries", nullptr);
  testing::expect_verdict(
      check_package(
          package(
              {PROGRAM, {"a/", AE_IFDIR}, {"b/", AE_IFDIR}, {"c/", AE_IFDIR}, {"d/", AE_IFDIR}}),
          "quorbit-desktop", limits),
      "six entries", "more than 5 entries");
}

TEST(PackageCheck, DamagedDataIsRefused) {
  // Inside this test the local name hides the helper function package.
  auto package = tarball({PROGRAM, {"lib", AE_IFREG, std::string(50000, 'x')}});
  // The first 60 bytes begin like a gzip file but break off in the middle of the stream, while the
  // four letters below are no archive at all.
  EXPECT_FALSE(check_package(std::vector<unsigned char>(package.begin(), package.begin() + 60),
                             "quorbit-desktop"));
  EXPECT_FALSE(check_package(std::vector<unsigned char>{'n', 'o', 'p', 'e'}, "quorbit-desktop"));
}

// Starts each test with version 1.0.0 installed in a folder named app, inside a temporary root of
// its own. Keeping the root one level above makes anything an installation leaves beside the
// folder visible to the tests.
class PackageInstall : public ::testing::Test {
 protected:
  PackageInstall() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/quorbit-install-test-XXXXXX";
    root = mkdtemp(pattern);
    app = root / "app";
    fs::create_directories(app / "lib");
    write(app / "quorbit-desktop", "old program");
    write(app / "lib/old.so", "old library");
    // Without this marker the folder would not count as made by a package, and installing into it
    // would be refused.
    write(app / "quorbit-package.json", marker_text("1.0.0"));
  }
  ~PackageInstall() override { fs::remove_all(root); }

  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // next step reads it. An existing file is overwritten.
  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Paths are given relative to root, not to app, so leftover staging folders appear as well.
  // Directory order is unspecified, hence the sorting. The list holds names only, so tests read
  // the contents separately.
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

// The old library is missing from the expected list, since the new tree replaces the old one and
// is not merged into it. Reading through lib/link also shows that the link still resolves after
// the tree was put in place.
TEST_F(PackageInstall, ReplacesTheWholeTreeAndLeavesNothingBehind) {
  const auto result = install_package(package({PROGRAM,
                                               {"./lib/", AE_IFDIR},
                                               {"./lib/new.so", AE_IFREG, "n", 0644},
                                               {"lib/link", AE_IFLNK, "new.so"}}),
                                      app, "quorbit-desktop");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read(app / "quorbit-desktop"), "new program");
  EXPECT_EQ(read(app / "lib/link"), "n");
  EXPECT_EQ(read(app / "quorbit-package.json"), marker_text("2.0.0"));
  EXPECT_EQ(listing(),
            (std::vector<std::string>{"app", "app/lib", "app/lib/link", "app/lib/new.so",
                                      "app/quorbit-desktop", "app/quorbit-package.json"}));
}

// The package's modes are reduced to two: 0755 for folders and for files that are executable, 0644
// for other files. So 0777 and 0700 both become 0755, and 0666 and 0600 both become 0644; a
// private file ends up readable by everyone.
TEST_F(PackageInstall, InstalledFilesMayBeWrittenByTheirOwnerAlone) {
  const auto result = install_package(package({{"./quorbit-desktop", AE_IFREG, "p", 0777},
                                               {"./lib/", AE_IFDIR, "", 0777},
                                               {"./lib/data", AE_IFREG, "d", 0666},
                                               {"./lib/tool", AE_IFREG, "t", 0700},
                                               {"./lib/private", AE_IFREG, "s", 0600}}),
                                      app, "quorbit-desktop");
  ASSERT_TRUE(result) << result.error();
  const std::pair<const char*, unsigned> expected[] = {
      {"quorbit-desktop", 0755}, {"lib", 0755},         {"lib/data", 0644},
      {"lib/tool", 0755},        {"lib/private", 0644}, {"quorbit-package.json", 0644}};
  for (const auto& [name, mode] : expected) {
    struct stat status {};
    // lstat looks at the entry itself, so a link in its place would not be mistaken for the file
    // it leads to.
    ASSERT_EQ(::lstat((app / name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_mode & 07777, mode) << name;
  }
}

// Each archive holds one reason for refusal, and several also try to write through a link or
// outside the folder. The installed names and the old program must be unchanged after every
// attempt, so a refused archive may not even leave a partly unpacked copy behind.
TEST_F(PackageInstall, ARefusedPackageLeavesTheInstalledTreeAsItWas) {
  const auto before = listing();
  for (const auto& entries : std::vector<std::vector<Entry>>{
           {PROGRAM, {"../evil", AE_IFREG, "x"}},
           {PROGRAM, {"lib", AE_IFLNK, "/etc"}, {"lib/passwd", AE_IFREG, "x"}},
           {PROGRAM, {"x/y", AE_IFLNK, ".."}, {"z", AE_IFLNK, "x/y/.."}, {"z/evil", AE_IFREG, "x"}},
           {{"other", AE_IFREG, "x"}},
       }) {
    EXPECT_FALSE(install_package(package(entries), app, "quorbit-desktop"));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read(app / "quorbit-desktop"), "old program");
  }
  EXPECT_FALSE(install_package(tarball({PROGRAM}), app, "quorbit-desktop"));  // no marker
  EXPECT_EQ(listing(), before);
  // This is where "../evil" would land if it were unpacked in app or in a folder beside it.
  EXPECT_FALSE(fs::exists(root / "evil"));
}

// Each case spoils one thing in an otherwise valid installation. The package offered is good and
// newer every time, so a refusal can only come from the state of the folder.
TEST_F(PackageInstall, OnlyAFolderThatAPackageMadeIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    const char* error;
  };
  const Case cases[] = {
      {"a folder with no marker", [](const fs::path& a) { fs::remove(a / "quorbit-package.json"); },
       "holds no quorbit-package.json"},
      {"a folder shared with another program",
       [](const fs::path& a) { write(a / "neighbour", "another program"); },
       "holds \"neighbour\", which its package did not bring"},
      {"a marker that is a link",
       [](const fs::path& a) {
         // The marker's text stays valid and moves into lib, a name the marker lists. The only
         // thing wrong with the folder is then that the marker is a link.
         fs::rename(a / "quorbit-package.json", a / "lib/m");
         fs::create_symlink("lib/m", a / "quorbit-package.json");
       },
       "not a plain file"},
      {"a marker that is a FIFO",
       [](const fs::path& a) {
         // Opening a FIFO for reading normally blocks until someone writes to it, so the kind of
         // file has to be checked before the marker is opened; otherwise this case would hang.
         fs::remove(a / "quorbit-package.json");
         ::mkfifo((a / "quorbit-package.json").c_str(), 0600);
       },
       "not a plain file"},
      {"a damaged marker", [](const fs::path& a) { write(a / "quorbit-package.json", "{\"pack"); },
       "is not one a release package carries"},
  };
  for (const auto& c : cases) {
    // Rebuilding the folder removes what the previous case did to it.
    fs::remove_all(app);
    fs::create_directories(app / "lib");
    write(app / "quorbit-desktop", "old program");
    write(app / "quorbit-package.json", marker_text("1.0.0"));
    c.prepare(app);
    // Taken after the case has changed the folder, so the comparison covers only what the
    // installation does.
    const auto before = listing();
    testing::expect_verdict(install_package(package({PROGRAM}), app, "quorbit-desktop"), c.name,
                            c.error);
    EXPECT_EQ(listing(), before) << c.name;
  }
  // A folder that does not exist is refused, not created, and so is one that no package made.
  EXPECT_FALSE(install_package(package({PROGRAM}), root / "absent", "quorbit-desktop"));
  EXPECT_FALSE(install_package(package({PROGRAM}), "/usr/bin", "quorbit-desktop"));
}

// Having nothing to do counts as success, so callers cannot tell from the result whether the
// folder was replaced. A pre-release comes before its release in semantic versioning, which makes
// 1.0.0-rc.1 older than the installed 1.0.0.
TEST_F(PackageInstall, AVersionAlreadyInstalledOrOlderLeavesTheFolderAsItIs) {
  const auto before = listing();
  for (const char* version : {"1.0.0", "0.9.0", "1.0.0-rc.1"}) {
    const auto result = install_package(package({PROGRAM}, version), app, "quorbit-desktop");
    ASSERT_TRUE(result) << version << ": " << result.error();
    EXPECT_EQ(listing(), before) << version;
    EXPECT_EQ(read(app / "quorbit-desktop"), "old program") << version;
  }
}

// Both calls must succeed whichever goes first. If 2.0.0 wins, 3.0.0 replaces it; if 3.0.0 wins,
// 2.0.0 finds a newer version installed and changes nothing. The folder ends up with "W" either
// way.
TEST_F(PackageInstall, TwoInstallationsAtOnceLeaveTheNewerWholeAndNoStagingFolder) {
  // Large enough that the two unpack at the same time unless one waits for the other.
  auto tree = [](const std::string& content) {
    std::vector<Entry> entries{{"./quorbit-desktop", AE_IFREG, content}, {"./lib/", AE_IFDIR}};
    for (int i = 0; i < 300; ++i) {
      entries.push_back({fmt::format("./lib/{}.so", i), AE_IFREG, content, 0644});
    }
    return entries;
  };
  const auto older = package(tree("V"), "2.0.0");
  const auto newer = package(tree("W"), "3.0.0");
  // Which thread goes first is left to the scheduler, so several rounds give both orders a chance.
  for (int round = 0; round < 4; ++round) {
    // Each thread writes only its own result, and both are read after the joins.
    std::expected<void, std::string> first, second;
    std::thread restart_now([&] { first = install_package(older, app, "quorbit-desktop"); });
    std::thread on_quit([&] { second = install_package(newer, app, "quorbit-desktop"); });
    restart_now.join();
    on_quit.join();
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(read(app / "quorbit-desktop"), "W");
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(app / "lib")) {
      // A file with "V" here would mean that the two trees were mixed, and a count below 300 that
      // one was only partly put in place.
      EXPECT_EQ(read(item.path()), "W");
      ++files;
    }
    EXPECT_EQ(files, 300u);
    // The installed folder must be the only thing in root, so a lock file may not remain beside it
    // either.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1)
        << "a staging folder was left beside the installed one";
    // The round leaves version 3.0.0 installed, and with that marker both installations of the
    // next round would have nothing to do.
    write(app / "quorbit-package.json", marker_text("1.0.0"));
  }
}

// Leftovers are recognised by the name of the installed folder: ".app.update-abc123" belongs to
// app, while the one starting with ".other" belongs to another folder and has to stay.
TEST_F(PackageInstall, LeftoversOfAKilledInstallationAreRemovedAtStartUnlessOneIsRunning) {
  fs::create_directories(root / ".app.update-abc123/lib");
  fs::create_directories(root / ".other.update-abc123");
  {
    // Holding the lock stands for an installation in progress, whose staging folder must not be
    // removed. The lock is given up at the end of this block, so the same call after it may clean
    // up.
    const auto running = InstallLock::try_take(app);
    ASSERT_TRUE(running) << running.error();
    remove_staging_leftovers(app);
    EXPECT_TRUE(fs::exists(root / ".app.update-abc123"));
  }
  remove_staging_leftovers(app);
  EXPECT_FALSE(fs::exists(root / ".app.update-abc123"));
  EXPECT_TRUE(fs::exists(root / ".other.update-abc123"));
}

}  // namespace
}  // namespace quorbit::updater
