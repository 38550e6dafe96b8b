/*
 * Replaces an installed folder with the contents of a tar.gz held in memory. The package is read
 * twice: check_package first judges the entry headers without writing anything, then unpack writes
 * the entries into a staging folder beside the installed one. install_package then swaps the two
 * folders in one step and removes the old tree. Until that swap the installed tree is untouched,
 * so a failure costs only the staging folder.
 */
#include "updater/package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace quorbit::updater {
namespace {

namespace fs = std::filesystem;

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ReadPtr = std::unique_ptr<archive, ReadDeleter>;
using WritePtr = std::unique_ptr<archive, WriteDeleter>;

// The reader works on `package` without copying it, so the bytes must outlive the reader. With
// only gzip and tar enabled, other archive formats are refused.
std::expected<ReadPtr, std::string> open_package(std::span<const unsigned char> package) {
  ReadPtr reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), package.data(), package.size()) != ARCHIVE_OK) {
    return std::unexpected(
        fmt::format("the package is not a tar.gz: {}", archive_error_string(reader.get())));
  }
  return reader;
}

// The path's steps without "." steps and without the "./" that tar puts in front; nothing when
// it leaves the tree (absolute, or a ".." step).
std::optional<std::vector<std::string>> inside_steps(std::string_view path) {
  if (path.starts_with('/')) {
    return std::nullopt;
  }
  std::vector<std::string> steps;
  while (!path.empty()) {
    const auto at = path.find('/');
    const auto step = path.substr(0, at);
    if (step == "..") {
      return std::nullopt;
    }
    if (!step.empty() && step != ".") {
      steps.emplace_back(step);
    }
    path = at == std::string_view::npos ? std::string_view() : path.substr(at + 1);
  }
  // "./lib//a.so" gives lib and a.so; "./", the root itself, gives an empty list, which is not a
  // refusal.
  return steps;
}

// Whether a link at `steps` pointing to `target` resolves inside the tree. Links met on the way
// are not followed here; extraction refuses to write through a link anyway.
bool link_stays_inside(const std::vector<std::string>& steps, std::string_view target) {
  if (target.empty() || target.starts_with('/')) {
    return false;
  }
  // For a link at lib/a.so the depth starts at 1: the target ../share/b goes 0, 1, 2 and passes,
  // while ../../b meets its second ".." at 0 and fails.
  std::size_t depth = steps.empty() ? 0 : steps.size() - 1;  // the link's own directory
  while (!target.empty()) {
    const auto at = target.find('/');
    const auto step = target.substr(0, at);
    if (step == "..") {
      // Tested before the subtraction, as the unsigned depth would wrap; a target that climbs out
      // and comes back is refused too.
      if (depth == 0) {
        return false;
      }
      --depth;
    } else if (!step.empty() && step != ".") {
      ++depth;
    }
    target = at == std::string_view::npos ? std::string_view() : target.substr(at + 1);
  }
  return true;
}

std::expected<void, std::string> check_entry(archive_entry* entry, std::string_view program_name,
                                             bool& program_found) {
  const char* raw_path = archive_entry_pathname(entry);
  const std::string path = raw_path ? raw_path : "";
  const auto steps = inside_steps(path);
  if (!steps) {
    return std::unexpected(fmt::format("the package entry \"{}\" leads outside the tree", path));
  }
  // unpack restores permissions as the package stores them, so these bits would otherwise reach
  // the disk.
  if (archive_entry_mode(entry) & (S_ISUID | S_ISGID)) {
    return std::unexpected(fmt::format("the package entry \"{}\" is setuid or setgid", path));
  }
  // A hard link's target is named from the root of the tree, not from the link's folder, hence
  // inside_steps. Returning here also means that a hard link does not count as the program.
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    if (!inside_steps(hardlink)) {
      return std::unexpected(
          fmt::format("the package entry \"{}\" links outside the tree, to {}", path, hardlink));
    }
    return {};
  }
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
      // The program must lie at the top of the tree and be executable by its owner: app or ./app
      // counts, bin/app does not.
      if (steps->size() == 1 && (*steps)[0] == program_name &&
          (archive_entry_perm(entry) & S_IXUSR)) {
        program_found = true;
      }
      return {};
    case AE_IFDIR:
      return {};
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (!link_stays_inside(*steps, target ? target : "")) {
        return std::unexpected(fmt::format("the package entry \"{}\" links outside the tree, to {}",
                                           path, target ? target : ""));
      }
      return {};
    }
    default:
      return std::unexpected(fmt::format(
          "the package entry \"{}\" is not a file, directory or link (a device, FIFO or socket)",
          path));
  }
}

std::string errno_text(int number) {
  return std::strerror(number);
}

// Leftovers of an installation that was killed before it could clean up; they are ours alone.
void remove_leftovers(const fs::path& parent, const std::string& prefix) {
  std::error_code error;
  for (const auto& item : fs::directory_iterator(parent, error)) {
    if (item.path().filename().string().starts_with(prefix)) {
      fs::remove_all(item.path(), error);
    }
  }
}

// Relies on check_package having passed for the same bytes, and on failure leaves a partly filled
// folder for the caller to remove.
std::expected<void, std::string> unpack(std::span<const unsigned char> package,
                                        const fs::path& staging) {
  auto reader = open_package(package);
  if (!reader) {
    return std::unexpected(reader.error());
  }
  WritePtr writer(archive_write_disk_new());
  // The last two flags make libarchive refuse ".." steps and writing through a symbolic link,
  // including one unpacked by an earlier entry.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  // Paths are made absolute under the staging directory: the working directory is the whole
  // process's and cannot be changed for one thread.
  while ((status = archive_read_next_header(reader->get(), &entry)) == ARCHIVE_OK) {
    const std::string original = archive_entry_pathname(entry);
    // The / operator would drop `staging` altogether for an absolute name, which is why
    // check_entry must have refused those.
    archive_entry_copy_pathname(entry, (staging / original).c_str());
    // Hard link targets need the same move; symbolic ones stay as stored, since they resolve from
    // the link's own folder.
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      archive_entry_copy_hardlink(entry, (staging / hardlink).c_str());
    }
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return std::unexpected(
          fmt::format("cannot unpack \"{}\": {}", original, archive_error_string(writer.get())));
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int read = ARCHIVE_OK;
    while ((read = archive_read_data_block(reader->get(), &block, &size, &offset)) == ARCHIVE_OK) {
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
        return std::unexpected(
            fmt::format("cannot unpack \"{}\": {}", original, archive_error_string(writer.get())));
      }
    }
    // ARCHIVE_EOF is the ordinary end of this entry's data; any other status, a warning included,
    // stops the installation.
    if (read != ARCHIVE_EOF) {
      return std::unexpected(fmt::format("the package is damaged at \"{}\": {}", original,
                                         archive_error_string(reader->get())));
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return std::unexpected(
          fmt::format("cannot unpack \"{}\": {}", original, archive_error_string(writer.get())));
    }
  }
  if (status != ARCHIVE_EOF) {
    return std::unexpected(
        fmt::format("the package is damaged: {}", archive_error_string(reader->get())));
  }
  // libarchive puts off some folder permissions and times until the close, so closing here shows
  // errors that the deleter would swallow.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return std::unexpected(
        fmt::format("cannot unpack the package: {}", archive_error_string(writer.get())));
  }
  return {};
}

// Directories that hold many programs: swapping one of them for a package would take every other
// program with it, so a program found there is never updated in place.
bool is_shared_program_directory(const fs::path& directory) {
  static const std::array<fs::path, 9> shared = {
      "/",         "/bin",           "/sbin", "/usr/bin",
      "/usr/sbin", "/usr/local/bin", "/usr",  "/usr/local/sbin",
      "/usr/games"};
  return std::find(shared.begin(), shared.end(), directory) != shared.end();
}

}  // namespace

std::expected<void, std::string> check_package(std::span<const unsigned char> package,
                                               std::string_view program_name) {
  auto reader = open_package(package);
  if (!reader) {
    return std::unexpected(reader.error());
  }
  bool program_found = false;
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  while ((status = archive_read_next_header(reader->get(), &entry)) == ARCHIVE_OK) {
    if (auto checked = check_entry(entry, program_name, program_found); !checked) {
      return checked;
    }
  }
  // The loop also ends on a read error; only ARCHIVE_EOF means that the whole list of entries was
  // seen.
  if (status != ARCHIVE_EOF) {
    return std::unexpected(
        fmt::format("the package is damaged: {}", archive_error_string(reader->get())));
  }
  if (!program_found) {
    return std::unexpected(fmt::format("the package holds no executable {}", program_name));
  }
  return {};
}

std::expected<void, std::string> install_package(std::span<const unsigned char> package,
                                                 const fs::path& install_dir,
                                                 std::string_view program_name) {
  if (is_shared_program_directory(install_dir)) {
    return std::unexpected(
        fmt::format("{} holds other programs too; it is not replaced", install_dir.string()));
  }
  if (auto checked = check_package(package, program_name); !checked) {
    return checked;
  }
  // Staging sits beside the installed folder because a rename cannot cross file systems. For
  // /opt/app the prefix is ".app.update-".
  const fs::path parent = install_dir.parent_path();
  const std::string prefix = fmt::format(".{}.update-", install_dir.filename().string());
  // Must come before mkdtemp, or it would delete this run's own staging folder, which bears the
  // same prefix.
  remove_leftovers(parent, prefix);

  struct stat installed {};
  // The mode is needed for the new tree below; a missing install_dir also ends here, as the
  // exchange needs both folders.
  if (::stat(install_dir.c_str(), &installed) != 0) {
    return std::unexpected(fmt::format("{}: {}", install_dir.string(), errno_text(errno)));
  }
  std::string staging_name = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(staging_name.data()) == nullptr) {
    return std::unexpected(
        fmt::format("cannot write next to {}: {}", install_dir.string(), errno_text(errno)));
  }
  const fs::path staging = staging_name;
  // Clears staging and passes the message on; a failed clearing is ignored so that the first
  // reason survives. Not for use after the swap, when staging names the old tree.
  auto fail = [&staging](std::string message) -> std::expected<void, std::string> {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return std::unexpected(std::move(message));
  };
  if (auto unpacked = unpack(package, staging); !unpacked) {
    return fail(unpacked.error());
  }
  // mkdtemp makes the folder with mode 0700, which would shut other users out. The mask drops the
  // file type: 040755 becomes 0755.
  if (::chmod(staging.c_str(), installed.st_mode & 07777) != 0) {
    return fail(fmt::format("{}: {}", staging.string(), errno_text(errno)));
  }
  // The new tree reaches the disk before it takes the installed one's place, so even a power cut
  // leaves one whole tree at that path.
  if (const int directory = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      directory >= 0) {
    ::syncfs(directory);
    ::close(directory);
  }
  // The exchange is one atomic step, so install_dir does not go missing between the old tree and
  // the new.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
    return fail(
        fmt::format("cannot swap in the new {}: {}", install_dir.string(), errno_text(errno)));
  }
  // The staging path now holds the old tree.
  std::error_code ignored;
  // The update has already succeeded, so a failed removal is not reported; the next installation's
  // remove_leftovers tries again.
  fs::remove_all(staging, ignored);
  return {};
}

}  // namespace quorbit::updater
