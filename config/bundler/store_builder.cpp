/*
 * Turns source files into a BuiltStore. fill_table gives each key a slot, compress_all makes one
 * Brotli stream per file on a few threads, and the entries are then laid out in slot order with
 * one hash source per script. BuiltAssetStore wraps such a store and serves it through
 * TableAssetStore.
 */
#include "config/bundler/store_builder.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "config/bundler/compress.h"
#include "config/bundler/script_hash.h"
#include "config/bundler/table_fill.h"

namespace nesk::config {
namespace {

// The highest Brotli quality is slow on large images, so files are compressed side by side.
Result<std::vector<std::vector<std::uint8_t>>> compress_all(std::span<const SourceFile> files) {
  std::vector<std::vector<std::uint8_t>> streams(files.size());
  std::vector<std::string> errors(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // Each thread claims the next unclaimed index from the shared counter. Each file is therefore
    // compressed by exactly one thread, which writes only its own element of streams and errors,
    // so no lock is needed.
    for (std::size_t i = next++; i < files.size(); i = next++) {
      auto stream = compress_brotli(files[i].bytes);
      if (stream) {
        streams[i] = std::move(stream).value();
      } else {
        errors[i] = files[i].key + ": " + stream.message();
      }
    }
  };
  // At least one worker and at most eight, never more than there are files. The calling thread is
  // one of them. With no files no thread starts and work() finds nothing to do.
  const std::size_t workers =
      std::min<std::size_t>({files.size(), std::max(1u, std::thread::hardware_concurrency()), 8});
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  // All threads have finished by now; the first failing file in input order is reported.
  for (const std::string& error : errors) {
    if (!error.empty()) return make_error(error);
  }
  return streams;
}

}  // namespace

Result<BuiltStore> build_store(std::span<const SourceFile> files) {
  std::vector<std::string> keys;
  keys.reserve(files.size());
  for (const SourceFile& f : files) keys.push_back(f.key);
  auto table = fill_table(keys);
  if (!table) return table.error();
  auto streams = compress_all(files);
  if (!streams) return streams.error();

  BuiltStore store;
  store.hash_key = table->hash_key;
  store.pairs = table->pairs;
  // key_at_slot maps each slot to a file index, and every index appears in exactly one slot, so
  // each stream is moved out once.
  for (std::size_t index : table->key_at_slot) {
    store.entries.push_back({files[index].key, std::move(streams->at(index))});
  }
  for (const SourceFile& f : files) {
    if (f.key.ends_with(".js")) store.script_hashes.push_back(sha256_source(f.bytes));
  }
  return store;
}

BuiltAssetStore::BuiltAssetStore(BuiltStore store) : store_(std::move(store)) {
  // These records are built only after store_ holds the moved-in store, so they refer into the
  // member, not into the moved-from argument.
  for (const BuiltEntry& e : store_.entries) entries_.push_back({e.key, e.stream});
  for (const std::string& h : store_.script_hashes) hashes_.push_back({HashKind::script, h});
  table_ = TableAssetStore(StoreData{store_.hash_key, store_.pairs, entries_, hashes_, {}, {}});
}

}  // namespace nesk::config
