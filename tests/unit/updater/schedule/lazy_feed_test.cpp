/*
 * Checks that an updater feed loads its module only for the length of a call, and that only an
 * acceptable file is opened as that module. Tests open the module from a temporary folder, hand
 * the opened file to a feed and call the feed. The module calls back into the fixture through
 * `proxy_for`, so the fixture can count the calls inside and check that the module is mapped
 * meanwhile. After the calls, the tests read the process's memory map again to see that it is
 * gone.
 */
#include "updater/schedule/lazy_feed.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "expect_verdict.hpp"

namespace quorbit::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view FAKE_VERSION = "0.1.0-fake";
constexpr std::string_view FAKE_BUILD = "fake-build";

// Searches the memory map for the path as a substring. Linux appends " (deleted)" to a mapped file
// whose name was removed or replaced, so such a module still counts as mapped.
bool mapped(const fs::path& file) {
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find(file.string()) != std::string::npos;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program folder holding a copy of the stand-in module under the real module's name.
class LazyFeedTest : public ::testing::Test {
 protected:
  LazyFeedTest() {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/quorbit-module-test-XXXXXX";
    folder = mkdtemp(pattern);
    module = folder / UPDATER_MODULE_FILE;
    fs::copy_file(FAKE_UPDATER_MODULE, module);
  }
  ~LazyFeedTest() override { fs::remove_all(folder); }

  FeedSettings settings(
      std::string endpoint = "https://updates.quorbit.io/desktop/beta/latest.json") {
    return FeedSettings{
        .key = {},
        .endpoints = {std::move(endpoint)},
        .channel = "beta",
        .running = {},
        .program = folder / "quorbit-desktop",
        .proxy_for = [this](const std::string& url) { return visit(url); },
    };
  }

  // Where the stand-in reports entering and leaving a call. While a call is inside, it waits a
  // moment for another to come in, so that calls from two threads overlap.
  std::optional<std::string> visit(const std::string& what) {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(mapped(module)) << "a call runs in the module, which must be loaded";
    if (what == "enter") {
      ++inside;
      changed.notify_all();
      // The wait releases the mutex, which lets a second thread enter and raise the count to 2,
      // ending both waits. A lone call goes on after 50 ms.
      changed.wait_for(lock, std::chrono::milliseconds(50), [this] { return inside > 1; });
    } else {
      --inside;
      changed.notify_all();
    }
    return std::nullopt;
  }

  // Waits without a time limit for exactly this count, so the caller must pick one that holds long
  // enough to be seen.
  void wait_for_inside(int count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this, count] { return inside == count; });
  }

  fs::path folder;
  fs::path module;
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
};

TEST_F(LazyFeedTest, EachCallRunsInTheModuleWhichIsUnloadedAfterwards) {
  auto file = ModuleFile::open(folder, FAKE_BUILD);
  ASSERT_TRUE(file) << file.error();
  LazyFeed feed(std::move(*file), settings(), std::string(FAKE_VERSION));
  // Opening the file and making the feed must not load anything yet. The opposite half, that the
  // module is mapped during a call, is checked in visit().
  EXPECT_FALSE(mapped(module));

  const auto found = feed.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "beta");
  EXPECT_EQ((*found)->package_url, "https://updates.quorbit.io/desktop/beta/latest.json");
  EXPECT_EQ((*found)->signature, (folder / "quorbit-desktop").string());
  EXPECT_FALSE(mapped(module));

  const auto bytes = feed.download(**found);
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(*bytes, Bytes({'b', 'e', 't', 'a'}));
  EXPECT_FALSE(mapped(module));

  const auto installed = feed.install(**found, *bytes);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "refused beta of 4 bytes");
  EXPECT_FALSE(mapped(module));
}

TEST_F(LazyFeedTest, TheModuleOpenedAtStartIsTheOneLoadedAfterTheFolderWasReplaced) {
  auto file = ModuleFile::open(folder, FAKE_BUILD);
  ASSERT_TRUE(file) << file.error();
  LazyFeed feed(std::move(*file), settings(), std::string(FAKE_VERSION));
  // As an installation leaves it: another file under the module's name.
  const auto newer = folder / "newer.so";
  // This text could not be loaded as a module, so a check that succeeds proves that the file
  // opened earlier was used and not whatever now bears its name.
  std::ofstream(newer) << "a newer version's module";
  fs::rename(newer, module);

  const auto found = feed.check();
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(*found);
}

TEST_F(LazyFeedTest, AMissingUnloadableOrOtherVersionModuleFailsTheCallWithTheReason) {
  const auto missing = fs::path(folder) / "empty";
  fs::create_directory(missing);
  const auto unopened = ModuleFile::open(missing, FAKE_BUILD);
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error(),
            "its updater module quorbit-updater.so cannot be opened: No such file or directory");

  auto other_version = ModuleFile::open(folder, FAKE_BUILD);
  ASSERT_TRUE(other_version) << other_version.error();
  // The module reports 0.1.0-fake, so asking for 1.0.0 makes the check fail on the version. The
  // refused module must be unloaded as well.
  LazyFeed older(std::move(*other_version), settings(), "1.0.0");
  const auto refused = older.check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the updater module " + module.string() +
                                 " is version 0.1.0-fake, not the program's 1.0.0");
  EXPECT_FALSE(mapped(module));

  // This build's module, marked as another machine's: it opens, and the loader refuses it.
  std::string bytes = contents(module);
  // Offset 18 is the low byte of the machine field in a little-endian ELF header; on x86-64, 0x3E
  // becomes 0x7E. The rest of the file, build tag included, stays intact, so opening still
  // succeeds.
  bytes[18] = static_cast<char>(bytes[18] ^ 0x40);
  fs::remove(module);
  std::ofstream(module) << bytes;
  auto text = ModuleFile::open(folder, FAKE_BUILD);
  ASSERT_TRUE(text) << text.error();
  LazyFeed broken(std::move(*text), settings(), std::string(FAKE_VERSION));
  Update update;
  update.version = "2.0.0";
  for (const auto& error : {broken.check().error(), broken.download(update).error(),
                            broken.install(update, {}).error()}) {
    EXPECT_TRUE(error.starts_with("cannot load the updater module " + module.string() + ": "))
        << error;
    // The loader's own reason follows.
    EXPECT_NE(error.find("/proc/self/fd/"), std::string::npos) << error;
  }
}

TEST_F(LazyFeedTest, OnlyAPlainFileOfThisBuildIsTakenForTheModuleAndNothingElseIsOpened) {
  const fs::path real = folder / "real.so";
  fs::copy_file(module, real);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* error;  // nullptr: taken
  };
  const std::string build_tag = "quorbit-updater build fake-build";
  const Case cases[] = {
      {"this build's module", [] {}, nullptr},
      // Held open for writing too, so that a plain open would not wait for a writer and the test
      // cannot hang: what it shows is that no FIFO is taken for the module.
      {"a FIFO", [this] { ASSERT_EQ(::mkfifo(module.c_str(), 0644), 0); },
       "its updater module quorbit-updater.so is not a plain file"},
      {"a folder", [this] { fs::create_directory(module); }, "is not a plain file"},
      {"a link to this build's module", [&] { fs::create_symlink(real, module); },
       "its updater module quorbit-updater.so is a link, not a plain file"},
      {"a file that is no module", [this] { std::ofstream(module) << "not a shared object"; },
       "its updater module quorbit-updater.so carries no build id, so it may be another "
       "program's"},
      {"this build's module cut short before its section headers",
       [&] { std::ofstream(module) << contents(real).substr(0, 4096); }, "carries no build id"},
      {"another build of the same version",
       [&] {
         std::string bytes = contents(real);
         // The replacement is as long as the tag: "fake-build" and "fake-b", newline, escape, "!!"
         // are ten bytes each. Nothing after it moves, so the file keeps its layout. The control
         // characters must appear escaped in the error.
         bytes.replace(bytes.find(build_tag), build_tag.size(),
                       "quorbit-updater build fake-b\n\x1b!!");
         std::ofstream(module) << bytes;
       },
       "its updater module quorbit-updater.so was built with another program (build "
       "fake-b\\n\\x1b!!, this program's is fake-build)"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, which may be a folder. For the link, only the link
    // itself goes, so `real` survives for later cases.
    fs::remove_all(module);
    // The first case is recognised by its label, so the text here and in the table must change
    // together.
    if (std::string(c.name) == "this build's module") {
      fs::copy_file(real, module);
    }
    c.prepare();
    int writer = -1;
    if (fs::is_fifo(fs::symlink_status(module))) {
      // On Linux, opening a FIFO for both reading and writing does not wait for another end.
      writer = ::open(module.c_str(), O_RDWR | O_CLOEXEC);
    }
    testing::expect_verdict(ModuleFile::open(folder, FAKE_BUILD), c.name, c.error);
    if (writer >= 0) {
      ::close(writer);
    }
  }
  // Making a device node needs privileges, so this case runs only as root.
  if (::geteuid() == 0) {
    fs::remove_all(module);
    ASSERT_EQ(::mknod(module.c_str(), S_IFCHR | 0644, ::makedev(1, 3)), 0);  // as /dev/null
    testing::expect_verdict(ModuleFile::open(folder, FAKE_BUILD), "a device",
                            "is not a plain file");
  }
}

TEST_F(LazyFeedTest, CallsFromTwoThreadsShareTheModuleWhichGoesWithTheLastToLeave) {
  auto file = ModuleFile::open(folder, FAKE_BUILD);
  ASSERT_TRUE(file) << file.error();
  LazyFeed feed(std::move(*file), settings(), std::string(FAKE_VERSION));
  Update update;
  update.version = "2.0.0";
  // Each thread makes ten calls. The pause in visit() makes them overlap, and its mapping check
  // would fail if one call's end unloaded the module under the other.
  const auto calls = [&feed, &update] {
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(feed.check());
      EXPECT_TRUE(feed.download(update));
    }
  };
  std::thread checks(calls);
  calls();
  checks.join();
  EXPECT_FALSE(mapped(module));
}

// A check whose transfer waits on the network holds up no installation, and a stop ends it at once;
// until the stop is resumed, a new check fails the same way.
TEST_F(LazyFeedTest, AnInstallationRunsBesideAWaitingCheckAndAStopEndsIt) {
  auto file = ModuleFile::open(folder, FAKE_BUILD);
  ASSERT_TRUE(file) << file.error();
  LazyFeed feed(std::move(*file), settings("wait for a stop"), std::string(FAKE_VERSION));
  std::expected<std::optional<Update>, std::string> waited;
  // `waited` is written by this thread and may be read only after the join. Until then the checks
  // use EXPECT, because an ASSERT would return with the thread still joinable and end the process.
  std::thread check([&feed, &waited] { waited = feed.check(); });
  // Without this, the installation could finish before the check had entered, and the mapping
  // check after it would prove nothing.
  wait_for_inside(1);

  Update update;
  update.version = "2.0.0";
  EXPECT_EQ(feed.install(update, Bytes(3)).error(), "refused 2.0.0 of 3 bytes");
  EXPECT_TRUE(mapped(module)) << "the waiting check still runs in it";

  feed.stop_transfers();
  check.join();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), TRANSFER_STOPPED);
  EXPECT_FALSE(mapped(module));

  // Stops are counted: one is still in force from above, this makes two, and the resume leaves
  // one, so the next check fails. It also shows that a stop outlasts the module's unloading.
  feed.stop_transfers();
  feed.resume_transfers();
  const auto still_stopped = feed.check();
  ASSERT_FALSE(still_stopped);
  EXPECT_EQ(still_stopped.error(), TRANSFER_STOPPED);
  feed.resume_transfers();

  // A new feed with the ordinary endpoint is needed, because with no stop in force the first one's
  // check would wait forever.
  LazyFeed answering(*ModuleFile::open(folder, FAKE_BUILD), settings(), std::string(FAKE_VERSION));
  answering.stop_transfers();
  answering.resume_transfers();
  EXPECT_TRUE(answering.check());
}

}  // namespace
}  // namespace quorbit::updater
