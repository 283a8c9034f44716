// Parses every urltestdata input (against its base) with our URL parser and, as a
// yardstick, with GLib's RFC 3986 g_uri_parse / g_uri_parse_relative. The
// "per_url" counter is the time per URL. Run with e.g.
//   url_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <glib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/url.hpp"

namespace {

struct Case {
  std::string input;
  std::optional<std::string> base;
};

// JSON escapes of lone surrogates become U+FFFD (the JSON library refuses them).
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, unsigned lo, unsigned hi) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    const unsigned v = std::stoul(text.substr(i + 2, 4), nullptr, 16);
    return v >= lo && v <= hi;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
    } else if (surrogate_at(i, 0xD800, 0xDBFF) && surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
      out.append(text, i, 12);
      i += 11;
    } else if (surrogate_at(i, 0xD800, 0xDFFF)) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out.append(text, i, 2);
      i += 1;
    }
  }
  return out;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> all = [] {
    std::ifstream in(std::string(QV_WPT_URL_DIR) + "/urltestdata.json", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Case> out;
    for (const auto& c : nlohmann::json::parse(replace_lone_surrogates(text))) {
      if (!c.is_object()) continue;
      out.push_back({c["input"].get<std::string>(),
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

void BM_ParseUrl(benchmark::State& state) {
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
      GUri* uri = bases[i] != nullptr ? g_uri_parse_relative(bases[i], input, G_URI_FLAGS_NONE, &error)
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
