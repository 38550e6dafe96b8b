/*
 * Finds a section of an ELF file by its name with plain reads, without mapping or loading the
 * file. The header is checked first, then the section table is read, then the name table the
 * header points to, in which each section's name is looked up. Sizes taken from the file are held
 * to a limit before memory is set aside for them.
 */
#include "updater/schedule/elf_section.hpp"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quorbit::updater {
namespace {

// More than any program or module of ours has, far less than would cost anything to read.
constexpr std::size_t MOST_SECTIONS = 4096;
constexpr std::size_t MOST_NAME_BYTES = 64 * 1024;
constexpr std::size_t MOST_TEXT_BYTES = 4096;

// Fills the whole buffer or fails: pread may give fewer bytes than asked for, so the loop goes on
// from what it got, and a file that ends too early is a failure.
bool read_at(int descriptor, void* into, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = ::pread(descriptor, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return false;
    }
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::optional<std::string> section_bytes(int descriptor, const ElfW(Shdr) & section,
                                         std::size_t limit) {
  // A SHT_NOBITS section takes up no bytes in the file, whatever its size says.
  if (section.sh_type == SHT_NOBITS || section.sh_size > limit) {
    return std::nullopt;
  }
  std::string bytes(section.sh_size, '\0');
  if (!read_at(descriptor, bytes.data(), bytes.size(), section.sh_offset)) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<std::string> elf_section_text(int descriptor, std::string_view name) {
  ElfW(Ehdr) header{};
  // The structures are read as this machine lays them out, so class, byte order and entry size
  // must match before the table is read; e_shstrndx is used as an index into it.
  if (!read_at(descriptor, &header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_ident[EI_DATA] !=
          (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB) ||
      header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shnum == 0 ||
      header.e_shnum > MOST_SECTIONS || header.e_shstrndx >= header.e_shnum) {
    return std::nullopt;
  }
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  if (!read_at(descriptor, sections.data(), sections.size() * sizeof(ElfW(Shdr)), header.e_shoff)) {
    return std::nullopt;
  }
  const auto names = section_bytes(descriptor, sections[header.e_shstrndx], MOST_NAME_BYTES);
  if (!names) {
    return std::nullopt;
  }
  for (const auto& section : sections) {
    if (section.sh_name >= names->size()) {
      continue;
    }
    const char* named = names->data() + section.sh_name;
    // The name table may lack a closing NUL, so the search stops at the table's end.
    if (std::string_view(named, ::strnlen(named, names->size() - section.sh_name)) != name) {
      continue;
    }
    auto text = section_bytes(descriptor, section, MOST_TEXT_BYTES);
    if (text) {
      text->resize(::strnlen(text->data(), text->size()));
    }
    return text;
  }
  return std::nullopt;
}

}  // namespace quorbit::updater
