// The remembered-windows file at its worst: the largest file the program reads (1 MiB of labels),
// read once at start on the main thread, and a save at the label cap, made on the main thread on
// every change (the write itself is on the writer's thread).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "shell/windows/window_memory.hpp"

namespace {

using quorbit::shell::parse_window_memory;
using quorbit::shell::serialize_window_memory;
using quorbit::shell::WindowMemory;

std::string file_of(std::size_t max_bytes) {
  std::string text = "{";
  for (int n = 0; text.size() < max_bytes - 100; ++n) {
    text +=
        fmt::format(R"({}"main-{}":{{"zoom":1.25,"maximized":false,"width":1200,"height":800}})",
                    n == 0 ? "" : ",", n);
  }
  return text + "}";
}

void read_the_largest_file(benchmark::State& state) {
  const std::string text = file_of(1024 * 1024);
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_window_memory(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void save_at_the_label_cap(benchmark::State& state) {
  WindowMemory memory;
  for (std::size_t n = 0; n < WindowMemory::max_windows; ++n) {
    memory.touch(fmt::format("main-{}", n)) = {
        .zoom = 1.25, .width = 1200, .height = 800, .x = 40, .y = 30, .maximized = false};
  }
  for (auto _ : state) {
    memory.touch("main-7").width = 1201;
    benchmark::DoNotOptimize(serialize_window_memory(memory));
  }
}

BENCHMARK(read_the_largest_file)->Unit(benchmark::kMillisecond);
BENCHMARK(save_at_the_label_cap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
