// The embedded asset store: total stored and decompressed size, and the time of one lookup.
//
//   build/bench/config/nesk_config_bench [front-end dir]
//
// Without an argument it measures the copy of ui/ compiled into the program; with a directory it
// builds a store from that directory first. A store without /index.html (ui/ not written yet) is
// measured with a generated page of the same size in its place, which the context line says.

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>

#include "config/assets/embedded_assets.h"
#include "config/bundler/source_tree.h"
#include "config/bundler/store_builder.h"

namespace nesk::config {
namespace {

const AssetStore* g_store = nullptr;

// About the size of the real start page, with markup that compresses like it.
std::vector<SourceFile> generated_page() {
  std::string html = "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">\n";
  for (int i = 0; html.size() < 18683; ++i) {
    html += "  <section class=\"panel\" id=\"panel-" + std::to_string(i) +
            "\" hidden><h2>Section " + std::to_string(i) +
            "</h2><button type=\"button\" data-action=\"open\">Open</button></section>\n";
  }
  html.resize(18683);
  return {{"/index.html", {html.begin(), html.end()}}};
}

void lookup(benchmark::State& state, const char* path) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto found = g_store->lookup(path);
    bytes = found ? found->size() : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_LookupIndexHtml(benchmark::State& state) { lookup(state, "/index.html"); }
void BM_LookupMissingPath(benchmark::State& state) { lookup(state, "/not-in-the-store.html"); }

BENCHMARK(BM_LookupIndexHtml);
BENCHMARK(BM_LookupMissingPath);

std::unique_ptr<BuiltAssetStore> build_from(const std::vector<SourceFile>& files) {
  auto built = build_store(files);
  if (!built) {
    std::cerr << "cannot build the store: " << built.message() << "\n";
    std::exit(1);
  }
  return std::make_unique<BuiltAssetStore>(std::move(built).value());
}

}  // namespace
}  // namespace nesk::config

int main(int argc, char** argv) {
  using namespace nesk::config;
  benchmark::Initialize(&argc, argv);
  std::unique_ptr<BuiltAssetStore> built;
  std::string source = "the copy of ui/ compiled into the program";
  g_store = &embedded_asset_store();
  if (argc > 1) {
    auto files = read_source_tree(argv[1]);
    if (!files) {
      std::cerr << files.message() << "\n";
      return 1;
    }
    built = build_from(*files);
    g_store = built.get();
    source = std::string("a store built from ") + argv[1];
  }

  std::size_t stored = 0, raw = 0;
  for (const StoreEntry& entry : g_store->listing()) {
    stored += entry.value.size();
    raw += g_store->lookup(entry.key).value_or(std::vector<std::uint8_t>{}).size();
  }
  benchmark::AddCustomContext("store", source);
  benchmark::AddCustomContext("store entries", std::to_string(g_store->listing().size()));
  benchmark::AddCustomContext("store stored bytes", std::to_string(stored));
  benchmark::AddCustomContext("store decompressed bytes", std::to_string(raw));

  std::unique_ptr<BuiltAssetStore> page;
  if (!g_store->lookup("/index.html")) {
    page = build_from(generated_page());
    g_store = page.get();
    benchmark::AddCustomContext("lookups", "the store has no /index.html; a generated 18,683-byte page is measured");
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
