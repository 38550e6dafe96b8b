/*
 * Builds small program trees under the temporary directory and asks the shell whether a program in
 * them counts as installed. Both lookups take a program path and an application identifier: one
 * answers with the icons folder or nothing, the other with yes or no. The path tests lay out a
 * tree first and then run a table of cases against it, so a case makes sense only together with
 * the files made above it. The fixture clears its root before and after each test.
 */
#include "shell/desktop/installed_icons.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorbit::shell {
namespace {

namespace fs = std::filesystem;

class InstalledIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's tree.
    root_ = fs::temp_directory_path() / ("installed-icons-" + std::to_string(::getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void make_file(const fs::path& relative) {
    // An output stream does not create missing folders, so the parents must exist before the file
    // is opened.
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << "x";
  }

  fs::path root_;
};

TEST_F(InstalledIcons, only_a_program_in_a_bin_folder_beside_its_own_icon_is_installed) {
  const std::string id = "io.quorbit.desktop.beta";
  make_file("usr/bin/quorbit-desktop-beta");
  make_file("usr/share/icons/hicolor/256x256/apps/" + id + ".png");
  make_file("opt/q/bin/quorbit-desktop");
  make_file("opt/q/share/icons/hicolor/256x256/apps/io.quorbit.desktop.png");
  make_file("build/beta/quorbit-desktop");
  make_file("build/share/icons/hicolor/256x256/apps/" + id + ".png");
  make_file("odd/bin/quorbit-desktop-beta");
  fs::create_directories(root_ / "odd/share/icons/hicolor/256x256/apps" / (id + ".png"));

  const struct {
    const char* program;
    const char* identifier;
    std::optional<fs::path> folder;
  } cases[] = {
      {"usr/bin/quorbit-desktop-beta", "io.quorbit.desktop.beta", root_ / "usr/share/icons"},
      {"opt/q/bin/quorbit-desktop", "io.quorbit.desktop", root_ / "opt/q/share/icons"},
      // The other channel's icon is not this program's.
      {"opt/q/bin/quorbit-desktop", "io.quorbit.desktop.beta", std::nullopt},
      // A build folder is no bin folder, even with icons one level up.
      {"build/beta/quorbit-desktop", "io.quorbit.desktop.beta", std::nullopt},
      // A folder where the icon should be is not an icon.
      {"odd/bin/quorbit-desktop-beta", "io.quorbit.desktop.beta", std::nullopt},
      {"nowhere/bin/quorbit-desktop", "io.quorbit.desktop", std::nullopt},
  };
  for (const auto& c : cases) {
    // The joined path decides the answer: root/usr/bin/quorbit-desktop-beta leads one level up
    // from bin and then into share/icons.
    EXPECT_EQ(installed_icon_folder(root_ / c.program, c.identifier), c.folder) << c.program;
  }
}

TEST_F(InstalledIcons, a_desktop_entry_counts_only_beside_a_program_in_a_bin_folder) {
  const std::string id = "io.quorbit.desktop.beta";
  make_file("usr/bin/quorbit-desktop-beta");
  make_file("usr/share/applications/" + id + ".desktop");
  make_file("build/beta/quorbit-desktop");
  make_file("build/share/applications/" + id + ".desktop");
  make_file("odd/bin/quorbit-desktop-beta");
  fs::create_directories(root_ / "odd/share/applications" / (id + ".desktop"));

  const struct {
    const char* program;
    const char* identifier;
    bool installed;
  } cases[] = {
      {"usr/bin/quorbit-desktop-beta", "io.quorbit.desktop.beta", true},
      {"usr/bin/quorbit-desktop-beta", "io.quorbit.desktop", false},
      {"build/beta/quorbit-desktop", "io.quorbit.desktop.beta", false},
      {"odd/bin/quorbit-desktop-beta", "io.quorbit.desktop.beta", false},
  };
  for (const auto& c : cases) {
    // The second case fails on the identifier alone: the program is in a bin folder, but only the
    // beta entry was made beside it.
    EXPECT_EQ(installed_desktop_entry(root_ / c.program, c.identifier), c.installed) << c.program;
  }
}

TEST_F(InstalledIcons, the_unit_test_program_itself_is_not_installed) {
  // No program path is passed here, so the result depends on where the test program itself lies.
  EXPECT_EQ(installed_icon_folder("io.quorbit.desktop.beta"), std::nullopt);
}

}  // namespace
}  // namespace quorbit::shell
