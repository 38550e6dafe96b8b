/*
 * Builds release packages in memory and checks what check_package refuses and what install_package
 * does to a folder on disk. The helpers go from Entry through tarball to bytes; package adds a
 * marker that lists each path, so a row of a table carries the one fault it is about. The
 * PackageInstall fixture holds an installed version 1.0.0 whose marker fits its files exactly, and
 * most of its tests compare a sorted listing of the parent before and after. Further tests cover
 * the lock between installations, clean-up of staging folders, and files that the system will not
 * let go.
 */
#include "updater/installation/package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <elf.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "expect_verdict.hpp"
#include "updater/installation/install_folder.hpp"

namespace quorbit::updater {
namespace {

namespace fs = std::filesystem;

// One member of a test archive. The defaults give an empty regular file with mode 0755, so a short
// row already counts as executable. A hard link needs its own flag because its type is AE_IFREG as
// well, and content then holds the target instead of bytes.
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
  // A fixed buffer for the compressed archive, as archive_write_open_memory cannot grow it. Even
  // the marker of 17 MiB fits, because its blanks compress to a small part of that.
  std::vector<unsigned char> out(16 << 20);
  std::size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  archive_write_open_memory(writer, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    // Keeps the setuid, setgid and sticky bits beside the permissions, as the rows with 04755 and
    // 02755 depend on them reaching the archive.
    archive_entry_set_perm(entry, e.mode & 07777);
    if (e.hardlink) {
      archive_entry_set_hardlink(entry, e.content.c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
    } else {
      archive_entry_set_filetype(entry, e.type);
      if (e.type == AE_IFLNK) {
        archive_entry_set_symlink(entry, e.content.c_str());
      } else if (e.type == AE_IFREG) {
        // The tar header states the size ahead of the data, so it has to be set before the header
        // is written. Folders, links and hard links carry no data and need none.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
      }
    }
    archive_write_header(writer, entry);
    if (e.type == AE_IFREG && !e.hardlink) {
      archive_write_data(writer, e.content.data(), e.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the tar and gzip streams, so used is final after this line and the
  // buffer may be cut to it.
  archive_write_close(writer);
  archive_write_free(writer);
  out.resize(used);
  return out;
}

// The start of a 64-bit little-endian ELF program for `machine`, then `rest`.
std::string elf_program(const std::string& rest, std::uint16_t machine = 0,
                        unsigned char elf_class = ELFCLASS64, unsigned char data = ELFDATA2LSB) {
#if defined(__x86_64__)
  if (machine == 0)
    machine = EM_X86_64;
#elif defined(__aarch64__)
  if (machine == 0)
    machine = EM_AARCH64;
#endif
  // Twenty bytes reach just past the machine field: 16 of identification, 2 of file type, 2 of
  // machine. The literal below is split because E is a hex digit and would otherwise be read as
  // part of the \x escape.
  std::string header(20, '\0');
  header.replace(0, 4,
                 "\x7f"
                 "ELF");
  header[EI_CLASS] = static_cast<char>(elf_class);
  header[EI_DATA] = static_cast<char>(data);
  header[EI_VERSION] = EV_CURRENT;
  // The machine is written in the byte order that the header declares. EM_X86_64 is 62, or 0x3e:
  // the bytes are 3e 00 in little-endian and 00 3e in big-endian.
  header[18] = static_cast<char>(data == ELFDATA2LSB ? machine & 0xff : machine >> 8);
  header[19] = static_cast<char>(data == ELFDATA2LSB ? machine >> 8 : machine & 0xff);
  return header + rest;
}

// The valid program that most packages below contain, so a refusal there has another cause. Its
// leading "./" also shows that such a path counts as lying at the root.
const Entry PROGRAM{"./quorbit-desktop", AE_IFREG, elf_program("new program")};

// The set puts the names in order, so equal names give equal text and a test can compare an
// installed marker with it byte for byte. The default names are the files that the PackageInstall
// fixture creates.
std::string marker_text(const std::string& version,
                        const std::set<std::string>& names = {
                            "lib", "lib/old.so", "quorbit-desktop", "quorbit-package.json"}) {
  std::string list;
  for (const auto& name : names) {
    list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", name);
  }
  return R"({"package": "quorbit-desktop", "format": 2, "version": ")" + version +
         R"(", "entries": [)" + list + "]}";
}

Entry marker(const std::string& version, const std::set<std::string>& names) {
  return {"./quorbit-package.json", AE_IFREG, marker_text(version, names), 0644};
}

// A package as the release tool makes it: the given entries and the marker, which lists every
// path with the folders above it.
std::vector<unsigned char> package(std::vector<Entry> entries,
                                   const std::string& version = "2.0.0") {
  std::set<std::string> names{"quorbit-package.json"};
  for (const auto& entry : entries) {
    // Strips "./" in front and "/" behind, so that ./lib/ and lib are listed as one name. The root
    // entry "./" becomes empty and adds nothing in the loop below.
    std::string_view path = entry.path;
    while (path.starts_with("./")) {
      path.remove_prefix(2);
    }
    while (path.ends_with('/')) {
      path.remove_suffix(1);
    }
    // Adds the path and then each folder above it by cutting at the last slash: lib/x/y.so gives
    // lib/x/y.so, lib/x and lib. The test for 0 ends the loop at the leading slash of an absolute
    // path, where end - 1 would wrap around.
    for (auto end = path.size(); end != 0 && end != std::string_view::npos;
         end = path.rfind('/', end - 1)) {
      names.emplace(path.substr(0, end));
    }
  }
  // Comes after the loop, when names is complete. The marker lists itself as well, through the
  // name the set starts with.
  entries.push_back(marker(version, names));
  return tarball(entries);
}

TEST(PackageCheck, RefusesEntriesThatLeaveTheTreeOrAreNotPlainFiles) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* error;  // nullptr: accepted
  };
  // A symbolic link's target counts from the folder the link lies in: lib/current to
  // ../quorbit-desktop stays inside, while lib/up to ../../etc ends one level above the root. A
  // hard link's target is a path of the archive and counts from its root.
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
    testing::expect_verdict(check_package(package(c.entries), "quorbit-desktop"), c.name, c.error);
  }
}

TEST(PackageCheck, LinksAreJudgedByWhereTheyLeadWhenThePackagesOwnLinksAreFollowed) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    const char* error;  // nullptr: accepted
  };
  // Cancelling ".." in the text is not enough. With x/y leading to .., the root, the target x/y/..
  // looks like x but ends above the root. In the same way a leads to ".", so a/a/a is still the
  // root and the ".." after it leaves the tree. Two links that point at each other reach no place
  // at all and are refused like the rest.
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
  // What the marker lists and what the package brings must agree in both directions. Folders count
  // even when a path merely implies them: share/icon.png brings share too, and share is the name
  // reported when the marker has neither. An accepted row carries version 3.1.0, which is compared
  // after the check.
  const Case cases[] = {
      {"the marker",
       {PROGRAM, marker("3.1.0", {"quorbit-desktop", "quorbit-package.json"})},
       nullptr},
      {"a marker that lists a name the package does not bring",
       {PROGRAM, marker("3.1.0", {"lib", "quorbit-desktop", "quorbit-package.json"})},
       "the package's quorbit-package.json lists \"lib\", which the package does not bring"},
      {"a marker that leaves a name out",
       {PROGRAM,
        {"share/icon.png", AE_IFREG, "i", 0644},
        marker("3.1.0", {"quorbit-desktop", "quorbit-package.json"})},
       "the package brings \"share\", which its quorbit-package.json does not list"},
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
        {"quorbit-package.json", AE_IFREG,
         R"({"package": "quorbit-desktop", "format": 2, "entries": []})"}},
       "not a semantic version"},
      {"a marker of 17 MiB",
       {PROGRAM, {"quorbit-package.json", AE_IFREG, std::string(17 << 20, ' ')}},
       "larger than"},
      {"a marker that leaves out a file inside a folder",
       {PROGRAM,
        {"share/icons/a.png", AE_IFREG, "i", 0644},
        {"share/icons/b.png", AE_IFREG, "i", 0644},
        marker("3.1.0", {"quorbit-desktop", "quorbit-package.json", "share", "share/icons",
                         "share/icons/a.png"})},
       "the package brings \"share/icons/b.png\", which its quorbit-package.json does not list"},
      {"a marker that lists a file inside a folder the package does not bring",
       {PROGRAM,
        {"share/a.png", AE_IFREG, "i", 0644},
        marker("3.1.0", {"quorbit-desktop", "quorbit-package.json", "share", "share/a.png",
                         "share/user-notes.txt"})},
       "lists \"share/user-notes.txt\", which the package does not bring"},
      {"a marker that lists the folders a package implies",
       {PROGRAM,
        {"./lib/x/y.so", AE_IFREG, "y", 0644},
        marker("3.1.0", {"lib", "lib/x", "lib/x/y.so", "quorbit-desktop", "quorbit-package.json"})},
       nullptr},
      {"a marker of an older release tool, with the names at the root only",
       {PROGRAM,
        {"quorbit-package.json", AE_IFREG,
         R"({"package": "quorbit-desktop", "version": "3.1.0", "entries": )"
         R"(["quorbit-desktop", "quorbit-package.json"]})"}},
       "lists only the names at the folder's root"},
  };
  for (const auto& c : cases) {
    // Built with tarball and not with package, which would add a second marker of its own beside
    // the one under test.
    const auto checked = check_package(tarball(c.entries), "quorbit-desktop");
    testing::expect_verdict(checked, c.name, c.error);
    if (checked) {
      EXPECT_EQ(checked->version, "3.1.0");
    }
  }
}

TEST(PackageCheck, SizeAndNumberOfEntriesAreCapped) {
  // The first case comes to 31 bytes of program, 800 of data and 124 of marker: 955 of the 1000
  // allowed. In the second the two files alone make 1200.
  const PackageLimits limits{.total_bytes = 1000, .entries = 5};
  testing::expect_verdict(check_package(package({PROGRAM, {"a", AE_IFREG, std::string(800, 'x')}}),
                                        "quorbit-desktop", limits),
                          "just under the size", nullptr);
  testing::expect_verdict(check_package(package({PROGRAM,
                                                 {"a", AE_IFREG, std::string(600, 'x')},
                                                 {"b", AE_IFREG, std::string(600, 'x')}}),
                                        "quorbit-desktop", limits),
                          "over the size", "unpacks to more than 1000 bytes");
  // The program, three folders and the marker that package adds make five, so the marker counts
  // and the limit itself is still allowed. A fourth folder below makes six.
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
  // The local name hides the function package in this test. The first check cuts the gzip stream
  // off after 60 bytes, the second passes bytes that are no archive at all.
  auto package = tarball({PROGRAM, {"lib", AE_IFREG, std::string(50000, 'x')}});
  EXPECT_FALSE(check_package(std::vector<unsigned char>(package.begin(), package.begin() + 60),
                             "quorbit-desktop"));
  EXPECT_FALSE(check_package(std::vector<unsigned char>{'n', 'o', 'p', 'e'}, "quorbit-desktop"));
}

class PackageInstall : public ::testing::Test {
 protected:
  // Sets up the parent, the runtime folder for the lock and version 1.0.0 of the program. The
  // files match the default names of marker_text, which matters because a file that the marker
  // does not list gets an installation refused. mkdtemp writes into its argument, hence the
  // arrays.
  PackageInstall() {
    char pattern[] = "/tmp/quorbit-install-test-XXXXXX";
    root = mkdtemp(pattern);
    // The installation lock lives in the user's runtime folder, private to the user.
    char runtime_pattern[] = "/tmp/quorbit-runtime-test-XXXXXX";
    runtime = mkdtemp(runtime_pattern);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    app = root / "app";
    fs::create_directories(app / "lib");
    write(app / "quorbit-desktop", "old program");
    write(app / "lib/old.so", "old library");
    write(app / "quorbit-package.json", marker_text("1.0.0"));
  }
  ~PackageInstall() override {
    fs::remove_all(root);
    fs::remove_all(runtime);
  }

  static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
  // Follows links, and gives an empty string for a file that cannot be opened, so comparing with
  // expected text also shows that the file is there.
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Lists everything below root and not just app, so a staging folder or a stray file beside the
  // installation shows up in the comparison. Sorted, because directories are read in no fixed
  // order.
  std::vector<std::string> listing() {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      names.push_back(item.path().lexically_relative(root).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root;
  fs::path runtime;
  fs::path app;
};

TEST_F(PackageInstall, ReplacesTheWholeTreeAndLeavesNothingBehind) {
  const auto result = install_package(package({PROGRAM,
                                               {"./lib/", AE_IFDIR},
                                               {"./lib/new.so", AE_IFREG, "n", 0644},
                                               {"lib/link", AE_IFLNK, "new.so"}}),
                                      app, "quorbit-desktop", "2.0.0");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read(app / "quorbit-desktop"), elf_program("new program"));
  // Reading through the link gives the content of new.so, which shows that the link was unpacked
  // as a link that resolves in its final place.
  EXPECT_EQ(read(app / "lib/link"), "n");
  EXPECT_EQ(read(app / "quorbit-package.json"),
            marker_text("2.0.0", {"lib", "lib/link", "lib/new.so", "quorbit-desktop",
                                  "quorbit-package.json"}));
  // The full listing shows that lib/old.so went with the old tree and that nothing is left beside
  // app.
  EXPECT_EQ(listing(),
            (std::vector<std::string>{"app", "app/lib", "app/lib/link", "app/lib/new.so",
                                      "app/quorbit-desktop", "app/quorbit-package.json"}));
}

TEST_F(PackageInstall, InstalledFilesMayBeWrittenByTheirOwnerAlone) {
  // Neither the old root's mode nor a umask of 0 reaches the new tree, nor do the folders that
  // the package implies without listing them.
  ASSERT_EQ(::chmod(app.c_str(), 02777), 0);
  // With a umask of 0 the system masks no bits, so the modes checked below are those the
  // installation itself sets. It is put back before the first assertion, because a failed one
  // would leave it at 0 for the tests that follow.
  const mode_t umask_before = ::umask(0);
  const auto result =
      install_package(package({{"./quorbit-desktop", AE_IFREG, elf_program("p"), 0777},
                               {"./lib/", AE_IFDIR, "", 0777},
                               {"./lib/data", AE_IFREG, "d", 0666},
                               {"./lib/tool", AE_IFREG, "t", 0700},
                               {"./lib/private", AE_IFREG, "s", 0600},
                               {"./share/icons/q.png", AE_IFREG, "i", 0664}}),
                      app, "quorbit-desktop", "2.0.0");
  ::umask(umask_before);
  ASSERT_TRUE(result) << result.error();
  // Two modes remain. Folders and files that may be executed get 0755, so 0777 and 0700 end alike;
  // other files get 0644, whether they came as 0666, 0600 or 0664. The empty name is the installed
  // folder itself.
  const std::pair<const char*, unsigned> expected[] = {{"", 0755},
                                                       {"quorbit-desktop", 0755},
                                                       {"lib", 0755},
                                                       {"lib/data", 0644},
                                                       {"lib/tool", 0755},
                                                       {"lib/private", 0644},
                                                       {"share", 0755},
                                                       {"share/icons", 0755},
                                                       {"share/icons/q.png", 0644},
                                                       {"quorbit-package.json", 0644}};
  for (const auto& [name, mode] : expected) {
    struct stat status {};
    ASSERT_EQ(::lstat((app / name).c_str(), &status), 0) << name;
    // The mask takes in the setgid bit, so the 02777 given to the old folder would be noticed
    // here.
    EXPECT_EQ(status.st_mode & 07777, mode) << name;
  }
}

TEST_F(PackageInstall, ARefusedPackageLeavesTheInstalledTreeAsItWas) {
  const auto before = listing();
  // The program is valid in the first three packages, so it is the paths and links that get them
  // refused. The last has no program at all.
  for (const auto& entries : std::vector<std::vector<Entry>>{
           {PROGRAM, {"../evil", AE_IFREG, "x"}},
           {PROGRAM, {"lib", AE_IFLNK, "/etc"}, {"lib/passwd", AE_IFREG, "x"}},
           {PROGRAM, {"x/y", AE_IFLNK, ".."}, {"z", AE_IFLNK, "x/y/.."}, {"z/evil", AE_IFREG, "x"}},
           {{"other", AE_IFREG, "x"}},
       }) {
    EXPECT_FALSE(install_package(package(entries), app, "quorbit-desktop", "2.0.0"));
    EXPECT_EQ(listing(), before);
    EXPECT_EQ(read(app / "quorbit-desktop"), "old program");
  }
  EXPECT_FALSE(install_package(tarball({PROGRAM}), app, "quorbit-desktop", "2.0.0"));  // no marker
  EXPECT_EQ(listing(), before);
  // The place beside app where an entry that climbs one level out of a staging folder would have
  // landed.
  EXPECT_FALSE(fs::exists(root / "evil"));
}

TEST_F(PackageInstall, OnlyAFolderThatAPackageMadeIsReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    const char* error;
  };
  // Each prepare function changes a freshly made folder in one way. Files that the package did not
  // bring may be the user's own, and replacing the whole tree would delete them, so one stranger
  // at any depth stops the installation.
  const Case cases[] = {
      {"a folder with no marker", [](const fs::path& a) { fs::remove(a / "quorbit-package.json"); },
       "holds no quorbit-package.json"},
      {"a folder shared with another program",
       [](const fs::path& a) { write(a / "neighbour", "another program"); },
       "holds \"neighbour\", which its package did not bring"},
      {"a user's file inside a folder the package brought",
       [](const fs::path& a) {
         write(a / "lib/old.so", "old library");
         write(a / "lib/notes.txt", "mine");
       },
       "holds \"lib/notes.txt\", which its package did not bring"},
      {"the first of several strangers, in name order",
       [](const fs::path& a) {
         // The stranger lib/zz/deeper/b is made first, yet lib/aa is the one named: the report
         // follows the order of names and not the order of creation.
         fs::create_directories(a / "lib/zz/deeper");
         write(a / "lib/zz/deeper/b", "");
         write(a / "lib/aa", "");
       },
       "holds \"lib/aa\""},
      {"a marker that is a link",
       [](const fs::path& a) {
         fs::rename(a / "quorbit-package.json", a / "lib/m");
         fs::create_symlink("lib/m", a / "quorbit-package.json");
       },
       "not a plain file"},
      {"a marker that is a FIFO",
       [](const fs::path& a) {
         // Opening a FIFO for plain reading waits until someone writes to it, so the type of the
         // marker has to be known before it is read, or the installation would hang here.
         fs::remove(a / "quorbit-package.json");
         ::mkfifo((a / "quorbit-package.json").c_str(), 0600);
       },
       "not a plain file"},
      {"a damaged marker", [](const fs::path& a) { write(a / "quorbit-package.json", "{\"pack"); },
       "is not one a release package carries"},
  };
  for (const auto& c : cases) {
    // Starts from a new folder for each row, since the change that the last row made would
    // otherwise be found again.
    fs::remove_all(app);
    fs::create_directories(app / "lib");
    write(app / "quorbit-desktop", "old program");
    write(app / "quorbit-package.json", marker_text("1.0.0"));
    c.prepare(app);
    // Taken after prepare, so the comparison covers the user's files and odd markers as well: a
    // refusal must leave those alone too.
    const auto before = listing();
    testing::expect_verdict(install_package(package({PROGRAM}), app, "quorbit-desktop", "2.0.0"),
                            c.name, c.error);
    EXPECT_EQ(listing(), before) << c.name;
  }
  // A folder that does not exist and one of the system's own are refused as well, since neither is
  // an installation made by a package.
  EXPECT_FALSE(install_package(package({PROGRAM}), root / "absent", "quorbit-desktop", "2.0.0"));
  EXPECT_FALSE(install_package(package({PROGRAM}), "/usr/bin", "quorbit-desktop", "2.0.0"));
}

// A folder the walk cannot list (here a path longer than the kernel takes; on a failing disk EIO,
// on NFS ESTALE) is a failed installation with a reason, never the end of the program.
TEST_F(PackageInstall, AFolderThatCannotBeListedFailsTheInstallationAndLeavesTheFolder) {
  std::set<std::string> entries{"lib", "lib/old.so", "quorbit-desktop", "quorbit-package.json"};
  const std::string step(200, 'd');
  std::string relative = "lib";
  int at = ::open((app / "lib").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  // Each step adds 201 bytes with its slash, so 25 of them make 5025 and pass the 4096 that the
  // kernel takes in one path. A single name of 200 stays below the limit of 255, so the folders
  // themselves can be made by descriptor.
  for (int depth = 0; depth < 25; ++depth) {
    ASSERT_EQ(::mkdirat(at, step.c_str(), 0755), 0);
    const int next = ::openat(at, step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    ASSERT_GE(next, 0);
    at = next;
    relative += "/" + step;
    // Every level goes into the marker, so the folder holds no stranger and the refusal has to
    // come from the listing that fails.
    entries.insert(relative);
  }
  ::close(at);
  write(app / "quorbit-package.json", marker_text("1.0.0", entries));

  const auto result = install_package(package({PROGRAM}), app, "quorbit-desktop", "2.0.0");
  // The system's text for ENAMETOOLONG, so the reason given to the user is the actual error and
  // not a general one.
  testing::expect_verdict(result, "a folder too deep to list", "File name too long");
  EXPECT_EQ(read(app / "quorbit-desktop"), "old program");
  EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1)
      << "a staging folder was left beside the installed one";
  // Removing it needs the same care: rm walks with descriptors, not paths.
  ASSERT_EQ(std::system(fmt::format("rm -rf '{}'", (app / "lib").string()).c_str()), 0);
}

TEST_F(PackageInstall, AnInstallationThatWouldChangeNothingFailsAndLeavesTheFolderAsItIs) {
  struct Case {
    const char* name;
    const char* marked;   // what the package's marker says
    const char* offered;  // what the manifest offered
    const char* error;
  };
  // In the first three rows the marker and the offer agree, so the installed version decides;
  // 1.0.0-rc.1 ranks below 1.0.0 and counts as older. In the last, 2.0.0 would be an upgrade over
  // 1.0.0 but is not the version that was offered.
  const Case cases[] = {
      {"the version installed", "1.0.0", "1.0.0",
       "already holds version 1.0.0, so installing 1.0.0 would change nothing"},
      {"an older version", "0.9.0", "0.9.0", "already holds version 1.0.0"},
      {"a pre-release of the version installed", "1.0.0-rc.1", "1.0.0-rc.1",
       "already holds version 1.0.0"},
      {"a marker that names another version than the one offered", "2.0.0", "3.0.0",
       "the package's quorbit-package.json names version 2.0.0, not the 3.0.0 offered"},
  };
  const auto before = listing();
  for (const auto& c : cases) {
    testing::expect_verdict(
        install_package(package({PROGRAM}, c.marked), app, "quorbit-desktop", c.offered), c.name,
        c.error);
    EXPECT_EQ(listing(), before) << c.name;
    EXPECT_EQ(read(app / "quorbit-desktop"), "old program") << c.name;
  }
}

TEST_F(PackageInstall, TwoInstallationsAtOnceLeaveTheNewerWholeAndNoStagingFolder) {
  // Large enough that the two unpack at the same time unless one waits for the other.
  auto tree = [](const std::string& content) {
    // Every file of one package has the same content, V or W, so a single file from the other
    // package is enough to reveal a mixed tree.
    std::vector<Entry> entries{{"./quorbit-desktop", AE_IFREG, elf_program(content)},
                               {"./lib/", AE_IFDIR}};
    for (int i = 0; i < 300; ++i) {
      entries.push_back({fmt::format("./lib/{}.so", i), AE_IFREG, content, 0644});
    }
    return entries;
  };
  const auto older = package(tree("V"), "2.0.0");
  const auto newer = package(tree("W"), "3.0.0");
  for (int round = 0; round < 4; ++round) {
    // Each thread writes its own result, and both are read after the joins, so no lock is needed
    // here.
    std::expected<void, std::string> first, second;
    std::thread restart_now(
        [&] { first = install_package(older, app, "quorbit-desktop", "2.0.0"); });
    std::thread on_quit([&] { second = install_package(newer, app, "quorbit-desktop", "3.0.0"); });
    restart_now.join();
    on_quit.join();
    // The older one, when it comes second, finds nothing to do and says so.
    if (!first) {
      EXPECT_NE(first.error().find("already holds version 3.0.0"), std::string::npos)
          << first.error();
    }
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(read(app / "quorbit-desktop"), elf_program("W"));
    std::size_t files = 0;
    for (const auto& item : fs::directory_iterator(app / "lib")) {
      EXPECT_EQ(read(item.path()), "W");
      ++files;
    }
    EXPECT_EQ(files, 300u);
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1)
        << "a staging folder was left beside the installed one";
    // Sets the marker back to 1.0.0 for the next round. Left at 3.0.0, it would have both packages
    // refused as nothing new. The two versions have the same length, so the rest of the text stays
    // as it is.
    auto installed = read(app / "quorbit-package.json");
    installed.replace(installed.find("3.0.0"), 5, "1.0.0");
    write(app / "quorbit-package.json", installed);
  }
}

TEST_F(PackageInstall, LeftoversOfAKilledInstallationAreRemovedAtStartUnlessOneIsRunning) {
  fs::create_directories(root / ".app.update-abc123/lib");
  // Has the form of a leftover but belongs to a folder named other, so cleaning up for app must
  // pass it by.
  fs::create_directories(root / ".other.update-abc123");
  {
    // The lock is held for as long as this object lives, which the block limits. Inside it the
    // folder may be the staging tree of a running installation and must stay; after it the same
    // call removes it.
    const auto running = InstallLock::try_take(app);
    ASSERT_TRUE(running) << running.error();
    remove_staging_leftovers(app);
    EXPECT_TRUE(fs::exists(root / ".app.update-abc123"));
  }
  remove_staging_leftovers(app);
  EXPECT_FALSE(fs::exists(root / ".app.update-abc123"));
  EXPECT_TRUE(fs::exists(root / ".other.update-abc123"));
}

TEST_F(PackageInstall, AnotherInstallationIsWaitedForOnlyUntilTheDeadline) {
  // The holder is in this same process, so the lock has to work between two takers within one
  // process as well. POSIX record locks, which belong to the process, would let the second one in.
  const auto running = InstallLock::try_take(app);
  ASSERT_TRUE(running) << running.error();
  testing::expect_verdict(InstallLock::wait_for(app, std::chrono::milliseconds(300)),
                          "held by another installation", "another installation still holds it");
  testing::expect_verdict(install_package(package({PROGRAM}), app, "quorbit-desktop", "2.0.0", {},
                                          std::chrono::milliseconds(300)),
                          "an installation while another runs",
                          "another installation still holds it");
  // Giving up at the deadline happens before the folder is touched.
  EXPECT_EQ(read(app / "quorbit-desktop"), "old program");
}

TEST_F(PackageInstall, ALockThatAnotherUserCanTakeHoldsNoInstallationUp) {
  // Anyone who may read the parent can lock it; the installation does not wait for that.
  const int parent = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(parent, 0);
  // Locks the parent through a descriptor opened for reading, which any user who may read the
  // folder can do. The deadline of 300 ms below turns a wait for this lock into a failure instead
  // of a test that hangs.
  ASSERT_EQ(::flock(parent, LOCK_EX), 0);
  const auto result = install_package(package({PROGRAM}), app, "quorbit-desktop", "2.0.0", {},
                                      std::chrono::milliseconds(300));
  ::close(parent);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read(app / "quorbit-desktop"), elf_program("new program"));
}

TEST(PackageCheck, TheProgramMustBeOneThisMachineRuns) {
  struct Case {
    const char* name;
    std::string program;
    const char* error;  // nullptr: accepted
  };
#if defined(__x86_64__)
  // The other of the two machines that elf_program knows, with the name that the message must give
  // it.
  const std::uint16_t other = EM_AARCH64;
  const char* other_name = "AArch64";
#else
  const std::uint16_t other = EM_X86_64;
  const char* other_name = "x86-64";
#endif
  // Each header differs from the accepted one in a single respect: machine, word size or byte
  // order. The big-endian row still names this machine, in swapped bytes, so the byte order alone
  // gets it refused. The last row shows that the four magic bytes are not enough without the
  // fields behind them.
  const Case cases[] = {
      {"this machine's", elf_program("x"), nullptr},
      {"another machine's", elf_program("x", other), other_name},
      {"a 32-bit program", elf_program("x", 0, ELFCLASS32), "(32-bit)"},
      {"a big-endian program", elf_program("x", 0, ELFCLASS64, ELFDATA2MSB),
       "and this machine runs"},
      {"a script", "#!/bin/sh\nexec true\n", "is not an ELF program"},
      {"shorter than a header",
       "\x7f"
       "ELF",
       "is not an ELF program"},
  };
  for (const auto& c : cases) {
    testing::expect_verdict(
        check_package(package({{"./quorbit-desktop", AE_IFREG, c.program}}), "quorbit-desktop"),
        c.name, c.error);
  }
}

// Sets or clears the immutable flag, which even root cannot remove a file past; false where the
// file system or the user cannot.
bool set_immutable(const fs::path& path, bool immutable) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  int flags = 0;
  // Reads the present flags first and changes one bit, so the others are kept. If the read fails,
  // nothing is written, as flags would then not hold the file's real state.
  bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(descriptor);
  return done;
}

TEST_F(PackageInstall, WhatCannotBeRemovedAfterTheSwapIsNamedAndRemovedAtTheNextStart) {
  // The flag stops the file from being deleted but not the folders above it from being renamed.
  // The swap can therefore succeed while removing the old tree afterwards cannot, which is the
  // state this test needs.
  if (!set_immutable(app / "lib/old.so", true)) {
    GTEST_SKIP() << "the immutable flag cannot be set here";
  }
  ::testing::internal::CaptureStderr();
  const auto result = install_package(package({PROGRAM}), app, "quorbit-desktop", "2.0.0");
  const std::string installing = ::testing::internal::GetCapturedStderr();
  std::vector<fs::path> left;
  // The replaced tree stands beside app under a name not known beforehand, so it is found as
  // whatever else lies in the parent.
  for (const auto& item : fs::directory_iterator(root)) {
    if (item.path() != app) {
      left.push_back(item.path());
    }
  }
  // Must hold before left[0] is read below, which would be out of range on an empty list.
  ASSERT_EQ(left.size(), 1u);
  const fs::path old_library = left[0] / "lib/old.so";
  // The new version is in place by then, so a remainder of the old one is reported on stderr and
  // does not make the installation fail.
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read(app / "quorbit-desktop"), elf_program("new program"));
  EXPECT_EQ(installing, fmt::format("[Quorbit Desktop] could not remove the replaced version: "
                                    "cannot remove {}: Operation not permitted\n",
                                    old_library.string()));

  ::testing::internal::CaptureStderr();
  // The next start tries again and names the same file, with another opening to the message,
  // because the flag is still set.
  remove_staging_leftovers(app);
  const std::string starting = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(starting, fmt::format("[Quorbit Desktop] could not remove what an earlier installation "
                                  "left: cannot remove {}: Operation not permitted\n",
                                  old_library.string()));
  // Once the flag is cleared, the following start removes the rest. The fixture's own clean-up
  // depends on this as well, since it could not delete the file either.
  ASSERT_TRUE(set_immutable(old_library, false));
  remove_staging_leftovers(app);
  EXPECT_EQ(listing(),
            (std::vector<std::string>{"app", "app/quorbit-desktop", "app/quorbit-package.json"}));
}

TEST_F(PackageInstall, AParentThatCannotBeWrittenIsNamedWithItsOddCharactersEscaped) {
  // A line break and a terminal escape sequence in a folder's name: printed as they are, they
  // could split the message or clear the screen.
  const fs::path parent = root / "odd\nname\x1b[2J";
  const fs::path folder = parent / "app";
  fs::create_directories(folder);
  write(folder / "quorbit-desktop", "old program");
  write(folder / "quorbit-package.json",
        marker_text("1.0.0", {"quorbit-desktop", "quorbit-package.json"}));
  // An immutable folder takes no new entries, not even from root, so the parent cannot be written
  // whoever runs the test.
  if (!set_immutable(parent, true)) {
    GTEST_SKIP() << "the immutable flag cannot be set here";
  }
  const auto checked = check_install_folder(folder);
  // Cleared before the verdict is looked at, so the fixture can delete the folder whatever the
  // outcome.
  set_immutable(parent, false);
  // The doubled backslashes stand for single ones in the message: the user sees \n and \x1b as
  // visible characters, while the ordinary part of the path is printed unchanged.
  testing::expect_verdict(
      checked, "an immutable parent",
      fmt::format("this user cannot write its parent {}/odd\\nname\\x1b[2J: ", root.string())
          .c_str());
}

}  // namespace
}  // namespace quorbit::updater
