#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorbit::updater {

// The text in the section `name` of the ELF file open at `descriptor`, up to its first NUL, read
// with positioned reads that leave the descriptor's offset alone. Nothing when the file is no ELF
// file of this machine's class and byte order, or carries no such section. Every read is bounded,
// so a file made to look like one costs no more than a real one.
std::optional<std::string> elf_section_text(int descriptor, std::string_view name);

}  // namespace quorbit::updater
