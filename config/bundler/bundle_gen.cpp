// bundle_gen <ui dir> <blob out> <source out> <function name>
// Builds the asset store from every file under the front-end directory.

#include <iostream>

#include "config/bundler/source_tree.h"
#include "config/bundler/store_builder.h"
#include "config/bundler/store_writer.h"

int main(int argc, char** argv) {
  using namespace nesk::config;
  if (argc != 5) {
    std::cerr << "usage: bundle_gen <ui dir> <blob out> <source out> <function name>\n";
    return 2;
  }
  auto files = read_source_tree(argv[1]);
  if (!files) {
    std::cerr << "bundle_gen: " << files.message() << "\n";
    return 1;
  }
  auto store = build_store(*files);
  if (!store) {
    std::cerr << "bundle_gen: " << store.message() << "\n";
    return 1;
  }
  if (auto written = write_store_sources(*store, {argv[2], argv[3], argv[4]}); !written) {
    std::cerr << "bundle_gen: " << written.message() << "\n";
    return 1;
  }
  return 0;
}
