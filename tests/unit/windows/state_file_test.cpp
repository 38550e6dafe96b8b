/*
 * Checks the reading, saving and setting aside of state files against a real file system. Reading
 * must refuse what is too large or not a regular file, and its error must tell a missing file from
 * one that could not be opened this time. Saving must replace the file in one step, and a damaged
 * file must move to a free name beside it. The tests work in a temporary folder of their own.
 */
#include "shell/windows/state_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace quorbit::shell {
namespace {

namespace fs = std::filesystem;

// Gives a test a fresh folder and removes it with its contents afterwards. The removal deletes
// symbolic links themselves and does not follow them, so a link to /dev/zero is harmless here.
class StateFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorbit-state-XXXXXX").string();
    // mkdtemp overwrites the X characters in place, so it needs a writable buffer, and pattern
    // holds the real name only after the call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const char* name) const { return (folder_ / name).string(); }
  static void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string contents(const std::string& path) {
    std::ostringstream text;
    // A file that cannot be opened also gives an empty text, so an empty result does not prove
    // that the file exists.
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
  }

  fs::path folder_;
};

TEST_F(StateFile, only_a_regular_file_within_the_cap_is_read_and_nothing_else_is_opened_for_long) {
  put(path("small.json"), "{}");
  // 64 and 65 bytes lie on either side of the cap: a file of exactly 64 bytes is still read.
  put(path("at-cap.json"), std::string(64, 'x'));
  put(path("past-cap.json"), std::string(65, 'x'));
  fs::create_symlink(path("small.json"), path("link-to-file.json"));
  // Reading /dev/zero would never come to an end, so the kind of file has to be checked on the
  // link's target and not on the link.
  fs::create_symlink("/dev/zero", path("zero.json"));
  fs::create_symlink(path("nowhere"), path("dangling.json"));
  ASSERT_EQ(::mkfifo(path("fifo.json").c_str(), 0600), 0);
  fs::create_directory(path("folder.json"));

  const struct {
    const char* name;
    const char* text;  // null: refused
    const char* reason;
    // True only where there is nothing to read. A dangling link counts as missing, because it is
    // the target that is looked for.
    bool missing;
  } cases[] = {
      {"small.json", "{}", "", false},
      {"at-cap.json", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "",
       false},
      {"link-to-file.json", "{}", "", false},
      {"absent.json", nullptr, "No such file or directory", true},
      {"dangling.json", nullptr, "No such file or directory", true},
      {"past-cap.json", nullptr, "it is larger than 64 bytes", false},
      {"zero.json", nullptr, "it is not a regular file", false},
      {"fifo.json", nullptr, "it is not a regular file", false},  // a blocking open hangs here
      {"folder.json", nullptr, "it is not a regular file", false},
  };
  for (const auto& c : cases) {
    const auto read = read_state_file(path(c.name), 64);
    if (c.text != nullptr) {
      // Has to be an ASSERT: going on to *read without a value would be undefined.
      ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().reason;
      EXPECT_EQ(*read, c.text) << c.name;
    } else {
      ASSERT_FALSE(read.has_value()) << c.name;
      EXPECT_EQ(read.error().reason, c.reason) << c.name;
      EXPECT_EQ(read.error().missing, c.missing) << c.name;
    }
  }
}

TEST_F(StateFile, a_file_that_says_it_is_empty_is_still_read_no_further_than_the_cap) {
  // /proc files give their size as 0 and their text on reading.
  const auto read = read_state_file("/proc/self/maps", 64);
  // A check of the reported size alone would let this file through, since 0 is below 64. The cap
  // must also hold for the bytes that are read.
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().reason, "it is larger than 64 bytes");
}

TEST_F(StateFile, a_save_makes_its_folder_and_leaves_no_temporary_file) {
  // Neither "state" nor "app" exists yet, so the first save has to make both.
  const std::string target = (folder_ / "state" / "app" / "windows.json").string();
  ASSERT_TRUE(write_file_atomically(target, "first"));
  ASSERT_TRUE(write_file_atomically(target, "second"));
  EXPECT_EQ(contents(target), "second");
  // The one entry is windows.json itself; a temporary file left behind would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "state" / "app"), {}), 1);
  // Mode 0700: the new folder is open to its owner alone.
  EXPECT_EQ(fs::status(folder_ / "state" / "app").permissions() & fs::perms::all,
            fs::perms::owner_all);

  // A regular file stands where the folder would have to be, which makes the save fail whatever
  // rights the test runs with.
  put(path("blocker"), "");
  const auto failed = write_file_atomically(path("blocker") + "/windows.json", "x");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("cannot be made"), std::string::npos);
}

TEST_F(StateFile, a_reader_never_sees_a_save_half_written) {
  const std::string target = path("windows.json");
  const std::string small(10, 'a');
  // The two texts differ in both length and letter, so an empty, cut or mixed read equals neither
  // of them.
  const std::string large(200'000, 'b');
  ASSERT_TRUE(write_file_atomically(target, small));
  std::atomic<bool> done = false;
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(write_file_atomically(target, i % 2 == 0 ? large : small));
    }
    done = true;
  });
  int reads = 0;
  while (!done) {
    const std::string seen = contents(target);
    ASSERT_TRUE(seen == small || seen == large) << "a read of " << seen.size() << " bytes";
    ++reads;
  }
  writer.join();
  // Without a single read while the writer was at work, the loop above would have checked nothing.
  EXPECT_GT(reads, 0);
}

TEST_F(StateFile, files_kept_aside_take_free_names_and_the_first_ones_are_never_replaced) {
  const std::string file = path("windows.json");
  // A link to nothing holds its name too.
  fs::create_symlink(path("nowhere"), path("windows.json.bad.3"));
  // The third file skips .bad.3, which the link holds. From the fifth on the names have run out,
  // so .bad.5 is used again and holds the newest text, while the earlier ones stay as they were.
  const std::vector<std::string> expected = {
      path("windows.json.bad"),   path("windows.json.bad.2"), path("windows.json.bad.4"),
      path("windows.json.bad.5"), path("windows.json.bad.5"), path("windows.json.bad.5"),
  };
  for (std::size_t n = 0; n < expected.size(); ++n) {
    const std::string text = "{broken " + std::to_string(n);
    put(file, text);
    const auto kept = keep_aside(file);
    ASSERT_TRUE(kept) << n;
    EXPECT_EQ(*kept, expected[n]);
    EXPECT_EQ(contents(*kept), text);
    // The file is moved, not copied, which leaves its name free for the next save.
    EXPECT_FALSE(fs::exists(file));
  }
  EXPECT_EQ(contents(path("windows.json.bad")), "{broken 0");
  EXPECT_EQ(contents(path("windows.json.bad.2")), "{broken 1");
  EXPECT_TRUE(fs::is_symlink(path("windows.json.bad.3")));
  EXPECT_FALSE(fs::exists(path("windows.json.bad.6")));
  // The loop has moved the last file away, so there is nothing left to keep.
  EXPECT_FALSE(keep_aside(file));
}

TEST_F(StateFile, a_file_the_system_will_not_give_this_time_is_unread_not_damaged) {
  put(path("windows.json"), "{}");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit none = before;
  // Only the soft limit is lowered; the hard limit stays, so the old value can be set again
  // without special rights. That is done before the first assertion, as a failed one would leave
  // the test and leave later tests unable to open files.
  none.rlim_cur = 0;  // every open fails: EMFILE
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const auto read = read_state_file(path("windows.json"), 100);
  ::setrlimit(RLIMIT_NOFILE, &before);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().unread);
  EXPECT_FALSE(read.error().missing);

  const auto missing = read_state_file(path("none.json"), 100);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().missing);
  EXPECT_FALSE(missing.error().unread);
  ::mkfifo(path("fifo.json").c_str(), 0600);
  // A refused file is neither missing nor unread: trying again later would not help.
  const auto fifo = read_state_file(path("fifo.json"), 100);
  ASSERT_FALSE(fifo);
  EXPECT_FALSE(fifo.error().unread);
}

}  // namespace
}  // namespace quorbit::shell
