#include "updater/installation/package.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <elf.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "common/diagnostics.hpp"
#include "updater/feed/semver.hpp"
#include "updater/installation/install_folder.hpp"
#include "updater/installation/tree_removal.hpp"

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
  return steps;
}

constexpr int MAX_LINK_HOPS = 40;  // as the kernel allows

std::string joined(const std::vector<std::string>& steps) {
  std::string path;
  for (const auto& step : steps) {
    if (!path.empty()) {
      path += '/';
    }
    path += step;
  }
  return path;
}

// One path of the package as it will stand once unpacked.
struct Node {
  unsigned type = AE_IFREG;
  std::string target;  // a link's target, or a hard link's
  bool hard_link = false;
};
// Keyed by the path without "./" and "." steps; "" is the package's root.
using Tree = std::map<std::string, Node>;

bool is_link(const Tree& tree, const std::vector<std::string>& steps) {
  const auto found = tree.find(joined(steps));
  return found != tree.end() && found->second.type == AE_IFLNK;
}

// Whether a folder on the way to `steps` is a link of the package: writing there would go
// wherever that link points.
bool beneath_a_link(const Tree& tree, std::vector<std::string> steps) {
  while (!steps.empty()) {
    steps.pop_back();
    if (is_link(tree, steps)) {
      return true;
    }
  }
  return false;
}

// Where `target`, read from the folder `at`, leads once the package is unpacked: the package's own
// links are followed as the kernel will follow them, so a ".." after a link climbs from where the
// link points, not from where it stands. Nothing when the path leaves the tree, is absolute or
// loops.
std::optional<std::vector<std::string>> resolve(const Tree& tree, std::vector<std::string> at,
                                                std::string_view target, int& hops) {
  if (target.empty() || target.starts_with('/')) {
    return std::nullopt;
  }
  while (!target.empty()) {
    const auto slash = target.find('/');
    const auto step = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    if (step.empty() || step == ".") {
      continue;
    }
    if (step == "..") {
      if (at.empty()) {
        return std::nullopt;
      }
      at.pop_back();
      continue;
    }
    at.emplace_back(step);
    const auto found = tree.find(joined(at));
    if (found == tree.end() || found->second.type != AE_IFLNK) {
      continue;
    }
    if (++hops > MAX_LINK_HOPS) {
      return std::nullopt;
    }
    at.pop_back();
    auto next = resolve(tree, std::move(at), found->second.target, hops);
    if (!next) {
      return std::nullopt;
    }
    at = std::move(*next);
  }
  return at;
}

struct Scan {
  std::uint16_t machine;  // the ELF machine the program must be built for
  Tree tree;
  std::optional<std::string> marker_text;
  bool program_found = false;
};

std::expected<void, std::string> read_marker_entry(archive* reader, archive_entry* entry,
                                                   Scan& scan) {
  const auto size = archive_entry_size(entry);
  if (size < 0 || static_cast<std::uint64_t>(size) > PACKAGE_MARKER_LIMIT) {
    return std::unexpected(fmt::format("the package's {} is larger than {} bytes",
                                       PACKAGE_MARKER_NAME, PACKAGE_MARKER_LIMIT));
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  if (archive_read_data(reader, text.data(), text.size()) != size) {
    return std::unexpected(fmt::format("the package is damaged at {}", PACKAGE_MARKER_NAME));
  }
  scan.marker_text = std::move(text);
  return {};
}

constexpr unsigned char OWN_CLASS = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

std::string machine_name(std::uint16_t machine) {
  switch (machine) {
    case EM_X86_64:
      return "x86-64";
    case EM_AARCH64:
      return "AArch64";
    case EM_386:
      return "i386";
    case EM_ARM:
      return "32-bit ARM";
    case EM_RISCV:
      return "RISC-V";
    default:
      return fmt::format("ELF machine {}", machine);
  }
}

// A program of another machine, swapped in, would leave an application that can never start
// again; only its ELF header is needed to tell.
std::expected<void, std::string> check_program_header(archive* reader,
                                                      std::string_view program_name,
                                                      std::uint16_t wanted) {
  std::array<unsigned char, 20> header{};
  std::size_t got = 0;
  while (got < header.size()) {
    const auto read = archive_read_data(reader, header.data() + got, header.size() - got);
    if (read <= 0) {
      break;
    }
    got += static_cast<std::size_t>(read);
  }
  if (got < header.size() || header[EI_MAG0] != ELFMAG0 || header[EI_MAG1] != ELFMAG1 ||
      header[EI_MAG2] != ELFMAG2 || header[EI_MAG3] != ELFMAG3) {
    return std::unexpected(fmt::format("the package's {} is not an ELF program", program_name));
  }
  // e_machine follows e_ident and e_type, in the byte order the header names.
  const std::uint16_t machine = header[EI_DATA] == ELFDATA2MSB
                                    ? static_cast<std::uint16_t>(header[18] << 8 | header[19])
                                    : static_cast<std::uint16_t>(header[19] << 8 | header[18]);
  if (header[EI_CLASS] != OWN_CLASS || header[EI_DATA] != ELFDATA2LSB || machine != wanted) {
    return std::unexpected(fmt::format(
        "the package's {} is a program for {} ({}-bit), and this machine runs {} ({}-bit)",
        program_name, machine_name(machine), header[EI_CLASS] == ELFCLASS64 ? 64 : 32,
        machine_name(wanted), OWN_CLASS == ELFCLASS64 ? 64 : 32));
  }
  return {};
}

// The first pass: each header on its own, and the tree it builds.
std::expected<void, std::string> scan_entry(archive* reader, archive_entry* entry,
                                            std::string_view program_name, Scan& scan,
                                            std::uint64_t& total_bytes,
                                            const PackageLimits& limits) {
  const char* raw_path = archive_entry_pathname(entry);
  const std::string path = raw_path ? raw_path : "";
  const auto steps = inside_steps(path);
  if (!steps) {
    return std::unexpected(fmt::format("the package entry \"{}\" leads outside the tree", path));
  }
  if (archive_entry_mode(entry) & (S_ISUID | S_ISGID)) {
    return std::unexpected(fmt::format("the package entry \"{}\" is setuid or setgid", path));
  }
  Node node;
  if (const char* hard_link = archive_entry_hardlink(entry)) {
    const auto target = inside_steps(hard_link);
    if (!target) {
      return std::unexpected(
          fmt::format("the package entry \"{}\" links outside the tree, to {}", path, hard_link));
    }
    node = Node{AE_IFREG, joined(*target), true};
  } else {
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG: {
        total_bytes +=
            static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
        if (total_bytes > limits.total_bytes) {
          return std::unexpected(
              fmt::format("the package unpacks to more than {} bytes", limits.total_bytes));
        }
        if (steps->size() == 1 && (*steps)[0] == program_name &&
            (archive_entry_perm(entry) & S_IXUSR)) {
          if (auto checked = check_program_header(reader, program_name, scan.machine); !checked) {
            return checked;
          }
          scan.program_found = true;
        }
        if (steps->size() == 1 && (*steps)[0] == PACKAGE_MARKER_NAME) {
          if (auto read = read_marker_entry(reader, entry, scan); !read) {
            return read;
          }
        }
        break;
      }
      case AE_IFDIR:
        node.type = AE_IFDIR;
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        node = Node{AE_IFLNK, target ? target : "", false};
        break;
      }
      default:
        return std::unexpected(fmt::format(
            "the package entry \"{}\" is not a file, directory or link (a device, FIFO or socket)",
            path));
    }
  }
  if (steps->empty() && node.type != AE_IFDIR) {
    return std::unexpected("the package's root is not a directory");
  }
  if (!scan.tree.emplace(joined(*steps), std::move(node)).second) {
    return std::unexpected(fmt::format("the package holds \"{}\" twice", path));
  }
  return {};
}

// The second pass: what each entry means in the whole tree.
std::expected<void, std::string> check_tree(const Scan& scan) {
  for (const auto& [path, node] : scan.tree) {
    std::vector<std::string> steps;
    if (!path.empty()) {
      steps = *inside_steps(path);
    }
    if (beneath_a_link(scan.tree, steps)) {
      return std::unexpected(fmt::format("the package entry \"{}\" lies beneath a link", path));
    }
    if (node.hard_link) {
      const auto target = scan.tree.find(node.target);
      if (target == scan.tree.end() || target->second.type != AE_IFREG ||
          beneath_a_link(scan.tree, *inside_steps(node.target))) {
        return std::unexpected(fmt::format(
            "the package entry \"{}\" is a hard link to {}, which is no file of the package", path,
            node.target));
      }
    } else if (node.type == AE_IFLNK) {
      int hops = 0;
      steps.pop_back();
      if (!resolve(scan.tree, std::move(steps), node.target, hops)) {
        return std::unexpected(fmt::format("the package entry \"{}\" links outside the tree, to {}",
                                           path, node.target));
      }
    }
  }
  return {};
}

// The marker's list is what the gate later holds the installed folder to: a path it leaves out
// would turn updates off for the folder this package makes, and a path it adds would let a
// stranger of that name pass the gate and be deleted by the next swap. The folders a package
// implies without listing them are made on unpacking, so they count as brought.
std::expected<void, std::string> check_marker_entries(const Tree& tree,
                                                      const PackageMarker& marker) {
  std::set<std::string> brought;
  for (const auto& [path, node] : tree) {
    for (auto end = path.size(); end != 0 && end != std::string::npos;
         end = path.rfind('/', end - 1)) {
      if (!brought.insert(path.substr(0, end)).second) {
        break;
      }
    }
  }
  const std::set<std::string> listed(marker.entries.begin(), marker.entries.end());
  if (listed.size() != marker.entries.size()) {
    return std::unexpected(fmt::format("the package's {} lists a path twice", PACKAGE_MARKER_NAME));
  }
  for (const auto& path : listed) {
    if (!brought.contains(path)) {
      return std::unexpected(
          fmt::format("the package's {} lists \"{}\", which the package does "
                      "not bring",
                      PACKAGE_MARKER_NAME, printable(path)));
    }
  }
  for (const auto& path : brought) {
    if (!listed.contains(path)) {
      return std::unexpected(fmt::format("the package brings \"{}\", which its {} does not list",
                                         printable(path), PACKAGE_MARKER_NAME));
    }
  }
  return {};
}

// Installed files are the user's own: group and others may read and run them, never write them.
void make_mode_safe(archive_entry* entry) {
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      archive_entry_set_perm(entry, 0755);
      break;
    case AE_IFREG:
      archive_entry_set_perm(entry, (archive_entry_perm(entry) & S_IXUSR) ? 0755 : 0644);
      break;
    default:
      break;
  }
}

std::string errno_text(int number) {
  return std::strerror(number);
}

// The entries' own modes are made safe as they are unpacked; this also covers the root and the
// folders a package implies without listing them, which would otherwise take the process's umask.
std::expected<void, std::string> make_tree_modes_safe(const fs::path& root) {
  auto safe = [](const fs::path& path) -> std::expected<void, std::string> {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
    }
    mode_t mode = 0;
    if (S_ISDIR(status.st_mode)) {
      mode = 0755;
    } else if (S_ISREG(status.st_mode)) {
      mode = (status.st_mode & S_IXUSR) ? 0755 : 0644;
    } else {
      return {};
    }
    if ((status.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0) {
      return std::unexpected(fmt::format("{}: {}", path.string(), errno_text(errno)));
    }
    return {};
  };
  if (auto done = safe(root); !done) {
    return done;
  }
  std::error_code error;
  for (fs::recursive_directory_iterator item(root, error), end; !error && item != end;
       item.increment(error)) {
    if (auto done = safe(item->path()); !done) {
      return done;
    }
  }
  if (error) {
    return std::unexpected(fmt::format("{} cannot be listed: {}", root.string(), error.message()));
  }
  return {};
}

std::expected<void, std::string> unpack(std::span<const unsigned char> package,
                                        const fs::path& staging, const PackageLimits& limits) {
  auto reader = open_package(package);
  if (!reader) {
    return std::unexpected(reader.error());
  }
  WritePtr writer(archive_write_disk_new());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  std::size_t entries = 0;
  std::uint64_t written = 0;
  // Paths are made absolute under the staging directory: the working directory is the whole
  // process's and cannot be changed for one thread.
  while ((status = archive_read_next_header(reader->get(), &entry)) == ARCHIVE_OK) {
    if (++entries > limits.entries) {
      return std::unexpected(fmt::format("the package has more than {} entries", limits.entries));
    }
    const std::string original = archive_entry_pathname(entry);
    archive_entry_copy_pathname(entry, (staging / original).c_str());
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      archive_entry_copy_hardlink(entry, (staging / hardlink).c_str());
    }
    make_mode_safe(entry);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return std::unexpected(
          fmt::format("cannot unpack \"{}\": {}", original, archive_error_string(writer.get())));
    }
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    int read = ARCHIVE_OK;
    while ((read = archive_read_data_block(reader->get(), &block, &size, &offset)) == ARCHIVE_OK) {
      written += size;
      if (written > limits.total_bytes) {
        return std::unexpected(
            fmt::format("the package unpacks to more than {} bytes", limits.total_bytes));
      }
      if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
        return std::unexpected(
            fmt::format("cannot unpack \"{}\": {}", original, archive_error_string(writer.get())));
      }
    }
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
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return std::unexpected(
        fmt::format("cannot unpack the package: {}", archive_error_string(writer.get())));
  }
  return {};
}

// Unpacks beside the folder and swaps the two; the caller holds the installation lock.
std::expected<void, std::string> replace_folder(std::span<const unsigned char> package,
                                                const fs::path& install_dir,
                                                const PackageLimits& limits) {
  std::string staging_name =
      (install_dir.parent_path() / (staging_prefix(install_dir) + "XXXXXX")).string();
  if (::mkdtemp(staging_name.data()) == nullptr) {
    return std::unexpected(
        fmt::format("cannot write next to {}: {}", install_dir.string(), errno_text(errno)));
  }
  // This installation's own staging folder, and no other, goes whatever happens.
  const fs::path staging = staging_name;
  auto fail = [&staging](std::string message) -> std::expected<void, std::string> {
    if (auto removed = remove_tree(staging); !removed) {
      log_error(fmt::format("could not remove an unfinished installation: {}", removed.error()));
    }
    return std::unexpected(std::move(message));
  };
  if (auto unpacked = unpack(package, staging, limits); !unpacked) {
    return fail(unpacked.error());
  }
  if (auto safe = make_tree_modes_safe(staging); !safe) {
    return fail(safe.error());
  }
  // The new tree reaches the disk before it takes the installed one's place, so even a power cut
  // leaves one whole tree at that path.
  if (const int directory = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      directory >= 0) {
    ::syncfs(directory);
    ::close(directory);
  }
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
    return fail(
        fmt::format("cannot swap in the new {}: {}", install_dir.string(), errno_text(errno)));
  }
  // The staging path now holds the old tree. The new one is in place whatever happens here; what
  // stays behind is said, and removed again at the next start.
  if (auto removed = remove_tree(staging); !removed) {
    log_error(fmt::format("could not remove the replaced version: {}", removed.error()));
  }
  return {};
}

}  // namespace

std::uint16_t own_elf_machine() {
#if defined(__x86_64__)
  return EM_X86_64;
#elif defined(__aarch64__)
  return EM_AARCH64;
#endif
}

std::expected<PackageMarker, std::string> check_package(std::span<const unsigned char> package,
                                                        std::string_view program_name,
                                                        const PackageLimits& limits,
                                                        std::uint16_t machine) {
  auto reader = open_package(package);
  if (!reader) {
    return std::unexpected(reader.error());
  }
  Scan scan{machine, {}, {}, false};
  std::uint64_t total_bytes = 0;
  std::size_t entries = 0;
  archive_entry* entry = nullptr;
  int status = ARCHIVE_OK;
  while ((status = archive_read_next_header(reader->get(), &entry)) == ARCHIVE_OK) {
    if (++entries > limits.entries) {
      return std::unexpected(fmt::format("the package has more than {} entries", limits.entries));
    }
    if (auto scanned = scan_entry(reader->get(), entry, program_name, scan, total_bytes, limits);
        !scanned) {
      return std::unexpected(scanned.error());
    }
  }
  if (status != ARCHIVE_EOF) {
    return std::unexpected(
        fmt::format("the package is damaged: {}", archive_error_string(reader->get())));
  }
  if (auto checked = check_tree(scan); !checked) {
    return std::unexpected(checked.error());
  }
  if (!scan.program_found) {
    return std::unexpected(fmt::format("the package holds no executable {}", program_name));
  }
  if (!scan.marker_text) {
    return std::unexpected(fmt::format("the package holds no {} at its root", PACKAGE_MARKER_NAME));
  }
  auto marker = parse_package_marker(*scan.marker_text);
  if (!marker) {
    return std::unexpected(
        fmt::format("the package's {} is damaged: {}", PACKAGE_MARKER_NAME, marker.error()));
  }
  if (auto agrees = check_marker_entries(scan.tree, *marker); !agrees) {
    return std::unexpected(agrees.error());
  }
  return marker;
}

std::expected<void, std::string> install_package(std::span<const unsigned char> package,
                                                 const fs::path& install_dir,
                                                 std::string_view program_name,
                                                 std::string_view version,
                                                 const PackageLimits& limits,
                                                 std::chrono::milliseconds lock_deadline) {
  const auto marker = check_package(package, program_name, limits);
  if (!marker) {
    return std::unexpected(marker.error());
  }
  if (marker->version != version) {
    return std::unexpected(fmt::format("the package's {} names version {}, not the {} offered",
                                       PACKAGE_MARKER_NAME, printable(marker->version),
                                       printable(version)));
  }
  const auto lock = InstallLock::wait_for(install_dir, lock_deadline);
  if (!lock) {
    return std::unexpected(fmt::format("cannot wait for another installation into {}: {}",
                                       printable(install_dir.string()), lock.error()));
  }
  const auto installed = check_install_folder(install_dir);
  if (!installed) {
    return std::unexpected(
        fmt::format("{} is not replaced: {}", install_dir.string(), installed.error()));
  }
  if (compare(*parse_semver(installed->version), *parse_semver(marker->version)) >= 0) {
    return std::unexpected(
        fmt::format("{} already holds version {}, so installing {} would change nothing",
                    printable(install_dir.string()), printable(installed->version),
                    printable(marker->version)));
  }
  return replace_folder(package, install_dir, limits);
}

}  // namespace quorbit::updater
