// Parses every urltestdata input (against its base) with our URL parser and, as a
// yardstick, with GLib's RFC 3986 g_uri_parse / g_uri_parse_relative. The
// "per_url" counter is the time per URL. Run with e.g.
//   url_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <glib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/url.hpp"
#include "wpt_json.hpp"

namespace {

struct Case {
  std::string input;
  std::optional<std::string> base;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::vector<Case> out;
    const auto data = wpt::read(std::string(QV_WPT_URL_DIR) + "/urltestdata.json");
    for (const auto& c : data.value_or(nlohmann::json::array())) {
      if (!c.is_object()) continue;
      out.push_back(
          {c["input"].get<std::string>(),
           c["base"].is_null() ? std::nullopt : std::optional(c["base"].get<std::string>())});
    }
    return out;
  }();
  return all;
}

void report(benchmark::State& state, std::size_t parsed) {
  const auto n = static_cast<double>(cases().size());
  state.counters["per_url"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["parsed"] = static_cast<double>(parsed) / n;
}

// Without the data there is nothing to measure; say where it was looked for.
bool have_cases(benchmark::State& state) {
  if (!cases().empty()) return true;
  state.SkipWithError(("no WPT URL data in " + std::string(QV_WPT_URL_DIR) +
                       " (configure with -DQV_WPT_URL_DIR=<folder>)")
                          .c_str());
  return false;
}

void BM_ParseUrl(benchmark::State& state) {
  if (!have_cases(state)) return;
  // Bases are parsed up front, as a caller resolving many links against one page would.
  std::vector<std::optional<shell::Url>> bases;
  for (const auto& c : cases()) {
    bases.push_back(c.base ? std::optional(*shell::parse_url(*c.base)) : std::nullopt);
  }
  std::size_t parsed = 0;
  for (auto _ : state) {
    parsed = 0;
    for (std::size_t i = 0; i < cases().size(); ++i) {
      auto url = shell::parse_url(cases()[i].input, bases[i] ? &*bases[i] : nullptr);
      parsed += url.has_value();
      benchmark::DoNotOptimize(url);
    }
  }
  report(state, parsed);
}
BENCHMARK(BM_ParseUrl);

void BM_GUriParse(benchmark::State& state) {
  if (!have_cases(state)) return;
  std::vector<GUri*> bases;
  for (const auto& c : cases()) {
    bases.push_back(c.base ? g_uri_parse(c.base->c_str(), G_URI_FLAGS_NONE, nullptr) : nullptr);
  }
  std::size_t parsed = 0;
  for (auto _ : state) {
    parsed = 0;
    for (std::size_t i = 0; i < cases().size(); ++i) {
      GError* error = nullptr;
      const char* input = cases()[i].input.c_str();
      GUri* uri = bases[i] != nullptr
                      ? g_uri_parse_relative(bases[i], input, G_URI_FLAGS_NONE, &error)
                      : g_uri_parse(input, G_URI_FLAGS_NONE, &error);
      benchmark::DoNotOptimize(uri);
      if (uri != nullptr) {
        ++parsed;
        g_uri_unref(uri);
      } else {
        g_error_free(error);
      }
    }
  }
  for (GUri* b : bases) {
    if (b != nullptr) g_uri_unref(b);
  }
  report(state, parsed);
}
BENCHMARK(BM_GUriParse);

}  // namespace

BENCHMARK_MAIN();
