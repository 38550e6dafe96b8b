// The program's own package check, for the release tool: a package this accepts is one every copy
// of the program accepts, because both run the same code.
//
//     quorbit-package-check PACKAGE.tar.gz PROGRAM PLATFORM
//
// PLATFORM is the one the package is published for (linux-x86_64, linux-aarch64). Prints the
// version the package's marker names; on refusal, the reason on standard error and status 1.

#include <elf.h>
#include <fmt/format.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "updater/installation/package.hpp"

namespace {

std::uint16_t platform_machine(std::string_view platform) {
  if (platform == "linux-x86_64") {
    return EM_X86_64;
  }
  if (platform == "linux-aarch64") {
    return EM_AARCH64;
  }
  return EM_NONE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || platform_machine(argv[3]) == EM_NONE) {
    fmt::print(stderr,
               "usage: quorbit-package-check PACKAGE.tar.gz PROGRAM linux-x86_64|linux-aarch64\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    fmt::print(stderr, "quorbit-package-check: cannot read {}\n", argv[1]);
    return 2;
  }
  const std::vector<unsigned char> package{std::istreambuf_iterator<char>(file), {}};
  const auto marker =
      quorbit::updater::check_package(package, argv[2], {}, platform_machine(argv[3]));
  if (!marker) {
    fmt::print(stderr, "{}\n", marker.error());
    return 1;
  }
  fmt::print("{}\n", marker->version);
  return 0;
}
