// What a navigation decision costs in URL parsing: an admin URL on its own, a link resolved
// against the page, an internationalized host, and getting the serialization back out.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "url/url.hpp"

namespace {

using quorbit::url::parse;

constexpr std::string_view kAdminUrl = "https://beta.quorbit.io/admin/leads/7?tab=notes#x";

// DoNotOptimize keeps the compiler from dropping a parse whose result is not used. One iteration
// counts as one item, so the items rate reads as parses per second.
void parse_admin_url(benchmark::State& state) {
  for (auto _ : state) {
    auto url = parse(kAdminUrl);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_admin_url);

// The base is parsed once outside the loop, so only the resolution is timed. Against
// /admin/leads/7 the last segment is dropped and ".." removes "leads", which gives
// /admin/deals/12.
void parse_relative_link_against_the_page(benchmark::State& state) {
  const auto base = parse(kAdminUrl);
  for (auto _ : state) {
    auto url = parse("../deals/12?stage=won#history", &*base);
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_relative_link_against_the_page);

// The non-ASCII letter forces the host through the IDNA conversion to its "xn--" form, a step that
// plain ASCII hosts do not show the cost of.
void parse_idn_host(benchmark::State& state) {
  for (auto _ : state) {
    auto url = parse("https://b\u00FCcher.example/katalog?seite=2");
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_idn_host);

void parse_ipv6_host(benchmark::State& state) {
  for (auto _ : state) {
    auto url = parse("http://[2001:db8:0:0:0:0:0:1]:8080/status");
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_ipv6_host);

// The accented letters, the space and the quotes in the query each have to be escaped, for example
// a space to %20, so the input cannot be taken over unchanged.
void parse_url_needing_percent_encoding(benchmark::State& state) {
  for (auto _ : state) {
    auto url = parse("https://beta.quorbit.io/admin/search?q=caf\u00E9 cr\u00E8me&sort=\"name\"");
    benchmark::DoNotOptimize(url);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_url_needing_percent_encoding);

// Parsing stays outside the loop; what is timed is reading href and copying it into a new string.
void serialize_to_string(benchmark::State& state) {
  const auto url = parse(kAdminUrl);
  for (auto _ : state) {
    std::string href(url->href());
    benchmark::DoNotOptimize(href);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(serialize_to_string);

// Each value goes to DoNotOptimize on its own, so that no getter can be removed. One item here is
// a round of all five reads, not a single getter.
void read_api_getters(benchmark::State& state) {
  const auto url = parse(kAdminUrl);
  for (auto _ : state) {
    auto protocol = url->protocol();
    auto host = url->host_and_port();
    auto pathname = url->pathname();
    auto search = url->search();
    auto hash = url->hash();
    benchmark::DoNotOptimize(protocol);
    benchmark::DoNotOptimize(host);
    benchmark::DoNotOptimize(pathname);
    benchmark::DoNotOptimize(search);
    benchmark::DoNotOptimize(hash);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(read_api_getters);

}  // namespace

BENCHMARK_MAIN();
