// One whole policy decision as an admin window makes it: parse the URL the web view asks about,
// then decide. The figure to watch is ns per decision; it must stay well under a microsecond.
#include <benchmark/benchmark.h>

#include "app/compiled_config.hpp"
#include "url/url.hpp"
#include "windows/url_policy.hpp"

namespace {

using quorbit::windows::navigation_policy;
using quorbit::windows::new_window_policy;

void decide_navigation(benchmark::State& state, const char* text) {
  const auto& hosts = quorbit::app::compiled_app_config().hosts;
  for (auto _ : state) {
    const auto url = quorbit::url::parse(text);
    benchmark::DoNotOptimize(navigation_policy(*url, hosts));
  }
}

void decide_new_window(benchmark::State& state, const char* text) {
  const auto& hosts = quorbit::app::compiled_app_config().hosts;
  for (auto _ : state) {
    const auto url = quorbit::url::parse(text);
    benchmark::DoNotOptimize(new_window_policy(*url, hosts));
  }
}

BENCHMARK_CAPTURE(decide_navigation, admin_page,
                  "https://beta.quorbit.io/admin/leads/7?tab=notes#history");
BENCHMARK_CAPTURE(decide_navigation, outside_page, "https://example.org/pricing?ref=admin");
BENCHMARK_CAPTURE(decide_navigation, video_embed, "https://www.youtube.com/embed/dQw4w9WgXcQ");
BENCHMARK_CAPTURE(decide_navigation, admin_blob,
                  "blob:https://beta.quorbit.io/0b6f1c2e-3a4d-4e5f-8a9b-0c1d2e3f4a5b");
BENCHMARK_CAPTURE(decide_new_window, admin_page, "https://beta.quorbit.io/admin/deals/12");

}  // namespace

BENCHMARK_MAIN();
