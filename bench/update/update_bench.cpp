// update_bench verify PACKAGE SIGNATURE PUBLIC_KEY_FILE RUNS
//   Reads the package into memory, then times the signature check RUNS times; prints one line per
//   run: "verify SECONDS".
// update_bench fetch URL SIGNATURE PUBLIC_KEY_FILE
//   Downloads and verifies as the program does; prints "fetch SECONDS BYTES PEAK_RSS_BEFORE
//   PEAK_RSS_AFTER" (peak resident set sizes in bytes, from /proc/self/status).
#include <fmt/format.h>
#include <sodium.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "updater/feed/minisign.hpp"
#include "updater/feed/signature.hpp"
#include "updater/feed/transfer.hpp"

namespace {

using quorbit::updater::Bytes;

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Opening at the end lets tellg give the file's size, so the buffer is allocated once; the seek
// back to 0 must come before the read.
Bytes read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Scans the status file for the kernel's high-water mark of resident memory. The value is in kB,
// so a line "VmHWM:   5120 kB" gives 5120 * 1024 = 5242880; stol skips the padding and stops at
// the unit. Gives -1 when no such line is found.
long peak_rss_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) {
      return std::stol(line.substr(6)) * 1024;
    }
  }
  return -1;
}

// parse_public_key is given the base64 of the whole file's bytes, not the file's text, so the file
// is encoded here first. A key that does not parse ends the process with status 2.
quorbit::updater::PublicKey key_from_file(const char* path) {
  const std::string file = read_text(path);
  std::string base64(sodium_base64_ENCODED_LEN(file.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(base64.data(), base64.size(),
                    reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts sodium's terminating NUL, which must not reach the parser: 3 file
  // bytes give a length of 5, of which 4 are text.
  base64.resize(base64.size() - 1);
  auto key = quorbit::updater::parse_public_key(base64);
  if (!key) {
    fmt::print(stderr, "bad key: {}\n", key.error());
    std::exit(2);
  }
  return *key;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // sodium_init comes before any other sodium call; it gives 1 when already initialised, so only a
  // negative result is a failure. Both modes need at least four arguments, and argc counts the
  // program name too.
  if (sodium_init() < 0 || argc < 5) {
    fmt::print(stderr, "usage: update_bench verify|fetch ...\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string signature = read_text(argv[3]);
  const auto key = key_from_file(argv[4]);
  if (mode == "verify" && argc == 6) {
    // Read once, outside the timed loop, so disk time stays out of the figures.
    const Bytes package = read_bytes(argv[2]);
    for (int run = 0; run < std::stoi(argv[5]); ++run) {
      const auto start = std::chrono::steady_clock::now();
      if (auto verified = quorbit::updater::verify_signature(key, signature, package); !verified) {
        fmt::print(stderr, "refused: {}\n", verified.error());
        return 1;
      }
      fmt::print("verify {:.4f}\n", seconds_since(start));
    }
    return 0;
  }
  if (mode == "fetch") {
    // The peak never falls while the process runs, so it is taken before the download; the growth
    // up to the second reading comes from the fetch and the check.
    const long before = peak_rss_bytes();
    const auto start = std::chrono::steady_clock::now();
    // The settings of the program's own package download.
    auto package = quorbit::updater::fetch(
        argv[2], {.max_bytes = quorbit::updater::PACKAGE_LIMIT,
                  .floor_bytes_per_second = quorbit::updater::PACKAGE_FLOOR_BYTES_PER_SECOND});
    if (!package) {
      fmt::print(stderr, "fetch failed: {}\n", package.error());
      return 1;
    }
    // The check runs before the clock is read, so the printed seconds cover download and
    // verification together.
    if (auto verified = quorbit::updater::verify_signature(key, signature, *package); !verified) {
      fmt::print(stderr, "refused: {}\n", verified.error());
      return 1;
    }
    fmt::print("fetch {:.4f} {} {} {}\n", seconds_since(start), package->size(), before,
               peak_rss_bytes());
    return 0;
  }
  fmt::print(stderr, "usage: update_bench verify|fetch ...\n");
  return 2;
}
