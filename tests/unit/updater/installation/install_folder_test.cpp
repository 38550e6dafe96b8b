/*
 * Checks which folders may be updated and what the removal of leftovers may touch, on real folders
 * under /tmp. The Leftovers fixture makes an installed folder, a private runtime folder and a tree
 * outside both whose files are counted to show that nothing leaked out. The tests then change
 * owners, modes, links and XDG_RUNTIME_DIR and ask check_install_folder or
 * remove_staging_leftovers for the outcome. Parts that need files of another user run as root
 * alone, as giving a file away takes root.
 */
#include "updater/installation/install_folder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "expect_verdict.hpp"
#include "updater/installation/tree_removal.hpp"

namespace quorbit::updater {
namespace {

namespace fs = std::filesystem;

// Stands for another user: the tests need a uid that is not the one they run under.
constexpr uid_t NOBODY = 65534;

// mkdtemp fills in the X characters in place, so it needs a writable string. It makes the folder
// with mode 0700, the private state that the fixture's parent and runtime folder start from.
fs::path temporary(const char* name) {
  std::string pattern = fmt::format("/tmp/quorbit-{}-XXXXXX", name);
  return ::mkdtemp(pattern.data());
}

void write(const fs::path& path, const std::string& text = "x") {
  std::ofstream(path) << text;
}

// Counts folders as well as files, but not the folder itself, and does not walk into links. A
// folder that holds lib and lib/their.so gives 2.
std::size_t count(const fs::path& folder) {
  std::size_t files = 0;
  for (auto item = fs::recursive_directory_iterator(folder); item != fs::end(item); ++item) {
    ++files;
  }
  return files;
}

// Changes links themselves and not what they lead to. The type is asked without following, so a
// link passed as top is not walked and the tree behind it keeps its owner.
void chown_tree(const fs::path& top, uid_t owner) {
  ASSERT_EQ(::lchown(top.c_str(), owner, owner), 0);
  if (fs::is_directory(fs::symlink_status(top))) {
    for (const auto& item : fs::recursive_directory_iterator(top)) {
      ASSERT_EQ(::lchown(item.path().c_str(), owner, owner), 0);
    }
  }
}

// An installed folder "app" in a parent of this user's alone, with its lock in a runtime folder of
// the same kind, and another tree of the user's elsewhere that no removal may reach.
class Leftovers : public ::testing::Test {
 protected:
  Leftovers() {
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    fs::create_directories(app / "lib");
    write(app / "quorbit-desktop", "program");
    write(app / "quorbit-package.json",
          R"({"package": "quorbit-desktop", "format": 2, "version": "1.0.0", "entries": )"
          R"(["lib", "quorbit-desktop", "quorbit-package.json"]})");
    // These names start with the same ones the race test puts in the tree it removes, so a removal
    // that strays in here by path would find files to delete and lower the count of 200.
    for (int i = 0; i < 200; ++i) {
      write(outside / fmt::format("precious-{}", i));
    }
  }
  ~Leftovers() override {
    ::chmod(root.c_str(), 0700);
    fs::remove_all(root);
    fs::remove_all(runtime);
    fs::remove_all(outside);
  }

  fs::path root = temporary("leftovers-test");
  fs::path runtime = temporary("runtime-test");
  fs::path outside = temporary("outside-test");
  // Built from root, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  fs::path app = root / "app";
};

TEST_F(Leftovers, AFolderSwappedForALinkWhileTheTreeIsRemovedLeadsNowhereOutsideIt) {
  // Another process swaps a folder of the tree for a link to the outside tree and back, as fast as
  // it can, while the tree is removed: a walk by path follows the link and deletes what lies there.
  const fs::path tree = root / ".app.update-race";
  std::atomic<bool> done = false;
  // One pass may miss the moment when the link stands in for a folder, so the tree is built anew
  // and raced forty times, with the outside files counted after each round.
  for (int round = 0; round < 40; ++round) {
    for (const char* folder : {"a", "b", "c"}) {
      fs::create_directories(tree / folder);
      for (int i = 0; i < 30; ++i) {
        write(tree / folder / fmt::format("precious-{}", i));
      }
    }
    done = false;
    std::thread swapper([&] {
      const fs::path held = root / "held";
      while (!done) {
        for (const char* folder : {"a", "b", "c"}) {
          const fs::path path = tree / folder;
          // Fails once the removal has taken the folder, and then no link is made. When it
          // succeeds, the link stands in for the folder for a moment before the folder is moved
          // back.
          if (::rename(path.c_str(), held.c_str()) == 0) {
            ::symlink(outside.c_str(), path.c_str());
            std::this_thread::yield();
            ::unlink(path.c_str());
            ::rename(held.c_str(), path.c_str());
          }
        }
      }
    });
    // A swap in mid-walk can make one removal stop short, so it is repeated up to 100 times. The
    // result is dropped, as the count of outside files is what the test judges.
    for (int attempt = 0; attempt < 100 && fs::exists(fs::symlink_status(tree)); ++attempt) {
      (void)remove_tree(tree);
    }
    // The thread must be told to stop and be joined before the assertion below: a failed ASSERT
    // returns from the test, and destroying a thread that is still joinable ends the program.
    done = true;
    swapper.join();
    // A folder can be stranded here when the tree vanished before the swapper could move it back,
    // and it would get in the way of the next round's renames.
    fs::remove_all(root / "held");
    fs::remove_all(tree);
    ASSERT_EQ(count(outside), 200u) << "round " << round;
  }
}

TEST_F(Leftovers, OnlyThisUsersLeftoversAreRemovedAndALinkAmongThemIsRemovedAlone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "files of another user can be made by root alone";
  }
  // Another user's, under a leftover's name: never an installation of ours.
  fs::create_directories(root / ".app.update-theirs/lib");
  write(root / ".app.update-theirs/lib/their.so");
  chown_tree(root / ".app.update-theirs", NOBODY);
  // Ours, with a file that another user owns inside: everything else goes.
  fs::create_directories(root / ".app.update-ours/lib");
  write(root / ".app.update-ours/lib/old.so");
  write(root / ".app.update-ours/quorbit-desktop");
  write(root / ".app.update-ours/lib/their-notes");
  chown_tree(root / ".app.update-ours/lib/their-notes", NOBODY);
  // A link of ours under a leftover's name goes; what it leads to stays.
  fs::create_directory_symlink(outside, root / ".app.update-link");

  ::testing::internal::CaptureStderr();
  remove_staging_leftovers(app);
  const std::string said = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(count(root / ".app.update-theirs"), 2u);
  // The foreign file also keeps lib and the leftover's own folder in place, since a folder that is
  // not empty cannot be removed.
  EXPECT_TRUE(fs::exists(root / ".app.update-ours/lib/their-notes"));
  EXPECT_FALSE(fs::exists(root / ".app.update-ours/lib/old.so"));
  EXPECT_FALSE(fs::exists(root / ".app.update-ours/quorbit-desktop"));
  // Asks about the link itself. A plain exists would follow it to the outside folder, which is
  // still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / ".app.update-link")));
  EXPECT_EQ(count(outside), 200u);
  // The whole output is compared: one message for the file that stayed, and none for the other
  // user's tree or for the link.
  EXPECT_EQ(said, fmt::format("[Quorbit Desktop] could not remove what an earlier installation "
                              "left: cannot remove {}: it belongs to another user\n",
                              (root / ".app.update-ours/lib/their-notes").string()));
}

TEST_F(Leftovers, ATreeDeeperThanAPathMayBeLongAndThanDescriptorsGoIsRemoved) {
  // 3,000 levels: 6,000 bytes of path, and more folders than a process may hold open.
  const fs::path tree = root / ".app.update-deep";
  fs::create_directory(tree);
  int at = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  // Works down by descriptor, because the kernel takes no path over 4096 bytes. Each parent is
  // closed once its child is open, so the test holds one descriptor at a time however deep it
  // goes.
  for (int depth = 0; depth < 3000; ++depth) {
    ASSERT_EQ(::mkdirat(at, "d", 0755), 0);
    // Puts a file at depths 0, 500 and so on up to 2500, so the walk has to remove files along the
    // way and not just empty folders.
    if (depth % 500 == 0) {
      const int file = ::openat(at, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(file, 0);
      ::close(file);
    }
    const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(at);
    ASSERT_GE(next, 0);
    at = next;
  }
  ::close(at);
  ::testing::internal::CaptureStderr();
  remove_staging_leftovers(app);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(tree));
}

TEST_F(Leftovers, AParentThatOtherUsersMayWriteIsNoPlaceToUpdateOrToRemoveLeftovers) {
  struct Case {
    mode_t mode;
    const char* error;  // nullptr: the folder may be updated
  };
  // Write permission for the group or for others is what counts. The sticky bit does not help
  // here: it stops others from moving entries, but not from adding their own.
  const Case cases[] = {
      {0700, nullptr},
      {0755, nullptr},
      {0775,
       "may be written by other users (mode 0775), who could put their own files or links "
       "where an installation works"},
      {0757, "(mode 0757)"},
      {01777, "(mode 1777)"},
      {01770, "(mode 1770)"},
  };
  fs::create_directory(root / ".app.update-left");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(root.c_str(), NOBODY, NOBODY), 0);
    testing::expect_verdict(check_install_folder(app), "a parent of another user's",
                            fmt::format("its parent {} belongs to another user, who could put "
                                        "their own files or folders where an installation works",
                                        root.string())
                                .c_str());
    remove_staging_leftovers(app);
    EXPECT_TRUE(fs::exists(root / ".app.update-left"));
    // Takes the parent back, so that the rows below are judged by their modes and not by the
    // owner.
    ASSERT_EQ(::chown(root.c_str(), 0, 0), 0);
  }
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(root.c_str(), c.mode), 0);
    // Four octal digits, the same form as in the messages: 01777 prints as 1777 and 0757 keeps its
    // leading zero.
    const std::string row = fmt::format("a parent of mode {:04o}", c.mode);
    testing::expect_verdict(check_install_folder(app), row, c.error);
    if (c.error != nullptr) {
      testing::expect_verdict(check_install_folder(app), row,
                              fmt::format("its parent {} ", root.string()).c_str());
      remove_staging_leftovers(app);
      EXPECT_TRUE(fs::exists(root / ".app.update-left")) << row;
    }
  }
}

TEST_F(Leftovers, NoOtherUserMayMoveTheWayToTheFolderAside) {
  // root/shared/apps/app: the folder's parent is the user's, the folder above it is shared.
  const fs::path shared = root / "shared";
  const fs::path folder = shared / "apps/app";
  fs::create_directories(folder / "lib");
  fs::copy(app, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  struct Case {
    mode_t mode;
    const char* error;  // nullptr: the folder may be updated
  };
  const Case cases[] = {
      {0755, nullptr},
      // Others may write it, but only the owner of apps, this user, may move apps.
      {01777, nullptr},
      {0777, "may be written by other users (mode 0777), who could move "},
      {0775, "(mode 0775)"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::chmod(shared.c_str(), c.mode), 0);
    testing::expect_verdict(check_install_folder(folder),
                            fmt::format("a folder above of mode {:04o}", c.mode), c.error);
  }
  // The table ended on 0775, so the mode is set again for the message that is checked in full.
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  testing::expect_verdict(
      check_install_folder(folder), "the message names both",
      fmt::format("{} may be written by other users (mode 0777), who could move {}/apps aside and "
                  "put another folder in its place",
                  shared.string(), shared.string())
          .c_str());
  if (::geteuid() == 0) {
    // With this mode the folder passed above while apps belonged to the user. Changing the owner
    // of apps is the one difference now.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown((shared / "apps").c_str(), NOBODY, NOBODY), 0);
    testing::expect_verdict(check_install_folder(folder), "a parent of another user's in /tmp",
                            "belongs to another user");
  }
}

TEST_F(Leftovers, WithoutARuntimeFolderOfThisUsersAloneTheFolderCannotBeUpdated) {
  struct Case {
    const char* name;
    std::optional<fs::path> runtime;  // nullopt: XDG_RUNTIME_DIR unset
    const char* error;
  };
  const fs::path open_folder = temporary("open-runtime-test");
  ::chmod(open_folder.c_str(), 0755);
  const fs::path their_folder = temporary("their-runtime-test");
  const fs::path plain_file = outside / "precious-0";
  const bool root_user = ::geteuid() == 0;
  if (root_user) {
    ASSERT_EQ(::chown(their_folder.c_str(), NOBODY, NOBODY), 0);
  }
  // The folder that is turned to when XDG_RUNTIME_DIR is unset or holds a relative path. Whether
  // it exists depends on the machine, so the expected verdicts of those two cases are chosen at
  // run time.
  const fs::path missing = fmt::format("/run/user/{}", ::geteuid());
  const Case cases[] = {
      {"a private folder of the user's", runtime, nullptr},
      {"a folder others may enter", open_folder,
       "no runtime folder of this user's alone (XDG_RUNTIME_DIR) holds the installation lock: "},
      {"a folder others may enter, named", open_folder,
       "may be entered by other users (mode 0755)"},
      {"another user's folder", their_folder,
       root_user ? "belongs to another user" : "may be entered"},
      {"a file", plain_file, "is not a folder"},
      {"a relative path, and no folder for the user under /run/user", fs::path("run"),
       fs::exists(missing) ? nullptr : "cannot be used: No such file or directory"},
  };
  for (const auto& c : cases) {
    ::setenv("XDG_RUNTIME_DIR", c.runtime->c_str(), 1);
    testing::expect_verdict(check_install_folder(app), c.name, c.error);
  }
  ::unsetenv("XDG_RUNTIME_DIR");
  testing::expect_verdict(check_install_folder(app), "no XDG_RUNTIME_DIR",
                          fs::exists(missing) ? nullptr : "/run/user/");
  // Made by this test and not by the fixture, whose destructor does not know of them.
  fs::remove_all(open_folder);
  fs::remove_all(their_folder);
}

}  // namespace
}  // namespace quorbit::updater
