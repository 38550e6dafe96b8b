#include "updater/lazy_feed.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace quorbit::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view FAKE_VERSION = "0.1.0-fake";

// Linux lists each mapped file by its path in /proc/self/maps. A file replaced since it was opened
// keeps its old path there with " (deleted)" after it, so the search still finds it.
bool mapped(const fs::path& file) {
  std::ifstream maps("/proc/self/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  return text.find(file.string()) != std::string::npos;
}

// A program folder holding a copy of the stand-in module under the real module's name.
class LazyFeedTest : public ::testing::Test {
 protected:
  LazyFeedTest() {
    // mkdtemp writes the unique ending over the X characters, so the pattern must be a writable
    // array.
    char pattern[] = "/tmp/quorbit-module-test-XXXXXX";
    folder = mkdtemp(pattern);
    module = folder / UPDATER_MODULE_FILE;
    fs::copy_file(FAKE_UPDATER_MODULE, module);
  }
  ~LazyFeedTest() override { fs::remove_all(folder); }

  FeedSettings settings() {
    return FeedSettings{
        .key = {},
        .endpoints = {"https://updates.quorbit.io/desktop/beta/latest.json"},
        .channel = "beta",
        .running = {},
        .program = folder / "quorbit-desktop",
        .proxy_for = [this](const std::string& url) { return visit(url); },
    };
  }

  // Where the stand-in reports entering and leaving a call. While a call is inside, it waits a
  // moment for another to come in, which only a feed that lets calls overlap would let happen.
  std::optional<std::string> visit(const std::string& what) {
    std::unique_lock lock(mutex);
    if (what == "enter") {
      EXPECT_TRUE(mapped(module)) << "a call runs in the module, which must be loaded";
      ++inside;
      // Once set, this stays set, so a brief overlap is still seen at the end of the test.
      overlapped = overlapped || inside > 1;
      changed.notify_all();
      // Waiting releases the lock, without which a second call could never report that it came in.
      // It ends early on an overlap and after 50 milliseconds otherwise.
      changed.wait_for(lock, std::chrono::milliseconds(50), [this] { return inside > 1; });
    } else {
      --inside;
      changed.notify_all();
    }
    return std::nullopt;
  }

  fs::path folder;
  fs::path module;
  std::mutex mutex;
  std::condition_variable changed;
  int inside = 0;
  bool overlapped = false;
};

TEST_F(LazyFeedTest, EachCallRunsInTheModuleWhichIsUnloadedAfterwards) {
  auto file = ModuleFile::open(folder);
  ASSERT_TRUE(file) << file.error();
  LazyFeed feed(std::move(*file), settings(), std::string(FAKE_VERSION));
  // Building the feed loads nothing; only a call does.
  EXPECT_FALSE(mapped(module));

  const auto found = feed.check();
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "beta");
  EXPECT_EQ((*found)->package_url, "https://updates.quorbit.io/desktop/beta/latest.json");
  EXPECT_EQ((*found)->signature, (folder / "quorbit-desktop").string());
  EXPECT_FALSE(mapped(module));

  // The update is passed back in after the module that made it was unloaded, so it must not point
  // into the module's memory.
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
  auto file = ModuleFile::open(folder);
  ASSERT_TRUE(file) << file.error();
  LazyFeed feed(std::move(*file), settings(), std::string(FAKE_VERSION));
  // As an installation leaves it: another file under the module's name.
  const auto newer = folder / "newer.so";
  std::ofstream(newer) << "a newer version's module";
  // Renaming puts a new file under the name and leaves the opened one intact; writing over it in
  // place would have changed the opened file too. The new text is no shared object, so check can
  // succeed only through the file opened before.
  fs::rename(newer, module);

  const auto found = feed.check();
  ASSERT_TRUE(found) << found.error();
  EXPECT_TRUE(*found);
}

TEST_F(LazyFeedTest, AMissingUnloadableOrOtherVersionModuleFailsTheCallWithTheReason) {
  const auto missing = fs::path(folder) / "empty";
  fs::create_directory(missing);
  const auto unopened = ModuleFile::open(missing);
  ASSERT_FALSE(unopened);
  EXPECT_EQ(unopened.error(),
            "its updater module quorbit-updater.so cannot be opened: No such file or directory");

  auto other_version = ModuleFile::open(folder);
  ASSERT_TRUE(other_version) << other_version.error();
  // The wrong version is accepted here and refused at the first call, since the module's version
  // is known only after loading it.
  LazyFeed older(std::move(*other_version), settings(), "1.0.0");
  const auto refused = older.check();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the updater module " + module.string() +
                                 " is version 0.1.0-fake, not the program's 1.0.0");
  EXPECT_FALSE(mapped(module));

  fs::remove(module);
  std::ofstream(module) << "not a shared object";
  // Opening does not look at the contents, so a text file gets this far and fails in each call.
  auto text = ModuleFile::open(folder);
  ASSERT_TRUE(text) << text.error();
  LazyFeed broken(std::move(*text), settings(), std::string(FAKE_VERSION));
  Update update;
  update.version = "2.0.0";
  // All three calls must fail in the same way, because loading comes before the work that differs
  // between them.
  for (const auto& error : {broken.check().error(), broken.download(update).error(),
                            broken.install(update, {}).error()}) {
    EXPECT_TRUE(error.starts_with("cannot load the updater module " + module.string() + ": "))
        << error;
    // The loader's own reason follows.
    EXPECT_NE(error.find("/proc/self/fd/"), std::string::npos) << error;
  }
}

TEST_F(LazyFeedTest, CallsFromTwoThreadsNeverOverlapInTheModule) {
  auto file = ModuleFile::open(folder);
  ASSERT_TRUE(file) << file.error();
  LazyFeed feed(std::move(*file), settings(), std::string(FAKE_VERSION));
  Update update;
  update.version = "2.0.0";
  const auto calls = [&feed, &update] {
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(feed.check());
      EXPECT_TRUE(feed.download(update));
    }
  };
  std::thread checks(calls);
  // The same six calls run on this thread and on the other, twelve in all.
  calls();
  // Joining first means both threads are done, so the flag can be read without the lock.
  checks.join();
  EXPECT_FALSE(overlapped);
  EXPECT_FALSE(mapped(module));
}

}  // namespace
}  // namespace quorbit::updater
