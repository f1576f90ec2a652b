// The asset store built in memory from a fixture tree: exact bytes back, misses, damaged streams,
// listing and script hashes.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "config/assets/brotli_stream.h"
#include "config/bundler/script_hash.h"
#include "config/bundler/source_tree.h"
#include "config/bundler/store_builder.h"
#include "test_files.h"

namespace nesk::config {
namespace {

using testing::files_under;
using testing::TempDir;
using testing::write_bytes;

// Writes a fresh fixture tree for each test and builds a store from it. The tree holds an HTML
// page, three scripts, a stylesheet, an empty file, a non-ASCII path with NUL and high bytes, and
// 20000 random bytes. sources_ keeps what read_source_tree found, and store_ holds what
// build_store made from it.
class AssetStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& root = dir_.path();
    // CRLF and LF in one file, followed by 2000 repeated bytes that compress well, so the stored
    // stream ends up shorter than the content.
    write_bytes(root / "index.html", "<!doctype html>\r\n<p>Nesk</p>\n" + std::string(2000, 'x'));
    write_bytes(root / "app.js", "const answer = 42;\n");
    write_bytes(root / "abc.js", "abc");
    write_bytes(root / "styles.css", "body { margin: 0 }\n");
    write_bytes(root / "nested/deeper/leaf.js", "export {};\n");
    write_bytes(root / "nested/empty.txt", "");
    write_bytes(root / "Ünïcode/Ström ファイル.css", std::string("a\0\xff\xfe", 4));
    std::string noise;  // incompressible, larger than one 4096-byte chunk each way
    // A fixed seed gives the same noise, and so the same store, on every run.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) noise += static_cast<char>(random());
    write_bytes(root / "images/noise.bin", noise);

    auto files = read_source_tree(root);
    ASSERT_TRUE(files) << files.message();
    sources_ = *files;
    auto built = build_store(sources_);
    ASSERT_TRUE(built) << built.message();
    store_ = std::make_unique<BuiltAssetStore>(std::move(built).value());
  }

  // A store of the same files with one entry's stream changed.
  std::unique_ptr<BuiltAssetStore> damaged(const std::string& key,
                                           void (*change)(std::vector<std::uint8_t>&)) const {
    // Works on a copy of the built store, so store_ stays whole for the remaining cases.
    BuiltStore copy = store_->store();
    for (BuiltEntry& e : copy.entries) {
      if (e.key == key) change(e.stream);
    }
    return std::make_unique<BuiltAssetStore>(std::move(copy));
  }

  TempDir dir_;
  std::vector<SourceFile> sources_;
  std::unique_ptr<BuiltAssetStore> store_;
};

TEST_F(AssetStoreTest, EveryFileLooksUpToItsExactBytes) {
  const auto files = files_under(dir_.path());
  // The eight files written in SetUp, read back by files_under as key to bytes.
  ASSERT_EQ(files.size(), 8u);
  for (const auto& [key, bytes] : files) {
    SCOPED_TRACE(key);
    const auto found = store_->lookup(key);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, bytes);
  }
}

TEST_F(AssetStoreTest, SourceTreeIsSortedWithSlashKeys) {
  std::vector<std::string> keys;
  for (const SourceFile& f : sources_) keys.push_back(f.key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Keys start with "/" and keep "/" between nested directories.
  EXPECT_NE(std::find(keys.begin(), keys.end(), "/nested/deeper/leaf.js"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "/Ünïcode/Ström ファイル.css"), keys.end());
}

TEST_F(AssetStoreTest, PathsThatAreNotKeysAnswerNothing) {
  // Keys match exactly: no missing leading slash, no case folding, no trailing or doubled slash,
  // no directory entries and no index for "/".
  for (const char* path : {"index.html", "/INDEX.HTML", "/Index.html", "/", "", "/index.html/",
                           "//index.html", "/index.htm", "/nested", "/nested/", "/nope.js"}) {
    EXPECT_FALSE(store_->lookup(path)) << path;
  }
}

TEST_F(AssetStoreTest, PathOnAnotherKeysSlotFailsTheKeyComparison) {
  const StoreData& data = store_->data();
  // A lookup that only followed the slot would give any colliding path this entry's bytes.
  const auto target = table_slot(data.hash_key, data.pairs, data.entries.size(), "/app.js");
  ASSERT_TRUE(target);
  std::string impostor;
  // Up to 100000 made-up paths are tried until one lands on the slot of "/app.js". The assert
  // below fails the test if none does.
  for (int i = 0; impostor.empty() && i < 100000; ++i) {
    const std::string candidate = "/miss-" + std::to_string(i);
    if (table_slot(data.hash_key, data.pairs, data.entries.size(), candidate) == target) {
      impostor = candidate;
    }
  }
  ASSERT_FALSE(impostor.empty());
  EXPECT_EQ(data.entries[*target].key, "/app.js");
  // Same slot but a different key: the lookup has to compare the stored key, so it answers
  // nothing.
  EXPECT_FALSE(store_->lookup(impostor));
  EXPECT_TRUE(store_->lookup("/app.js"));
}

TEST_F(AssetStoreTest, DamagedStreamsAnswerNothingWhileOthersStillWork) {
  struct Case {
    const char* name;
    void (*change)(std::vector<std::uint8_t>&);
  };
  const Case cases[] = {
      {"truncated by one byte", [](std::vector<std::uint8_t>& s) { s.pop_back(); }},
      {"truncated to half", [](std::vector<std::uint8_t>& s) { s.resize(s.size() / 2); }},
      {"emptied", [](std::vector<std::uint8_t>& s) { s.clear(); }},
      // 0x11 declares a reserved window size, which no decoder accepts.
      {"corrupt header", [](std::vector<std::uint8_t>& s) { s[0] = 0x11; }},
      {"stray bytes after the stream", [](std::vector<std::uint8_t>& s) { s.push_back(0); }},
  };
  // A large page, an incompressible file and an empty file are each broken in five ways. The two
  // untouched keys show that a bad stream fails only its own entry.
  for (const char* key : {"/index.html", "/images/noise.bin", "/nested/empty.txt"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(key) + ": " + c.name);
      const auto store = damaged(key, c.change);
      EXPECT_FALSE(store->lookup(key));
      EXPECT_TRUE(store->lookup("/app.js"));
      EXPECT_TRUE(store->lookup("/styles.css"));
    }
  }
}

TEST_F(AssetStoreTest, ListingGivesEveryEntryInSlotOrderWithItsStream) {
  const auto files = files_under(dir_.path());
  const StoreData& data = store_->data();
  const auto listing = store_->listing();
  ASSERT_EQ(listing.size(), files.size());
  std::set<std::string> seen;
  for (std::size_t slot = 0; slot < listing.size(); ++slot) {
    const StoreEntry& entry = listing[slot];
    SCOPED_TRACE(std::string(entry.key));
    // An entry's position in the listing is the slot its key hashes to.
    EXPECT_EQ(table_slot(data.hash_key, data.pairs, data.entries.size(), entry.key), slot);
    const auto decoded = decompress_brotli(entry.value);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, files.at(std::string(entry.key)));
    seen.insert(std::string(entry.key));
  }
  EXPECT_EQ(seen.size(), files.size());
  // The HTML page is repetitive, so its stored stream is shorter than its content. This shows
  // listing values are the compressed streams.
  const auto& index = *std::find_if(listing.begin(), listing.end(),
                                    [](const StoreEntry& e) { return e.key == "/index.html"; });
  EXPECT_LT(index.value.size(), files.at("/index.html").size());  // compressed, not the content
}

TEST_F(AssetStoreTest, ScriptHashesAreTheScriptsDigestsForEveryPage) {
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : files_under(dir_.path())) {
    if (key.ends_with(".js")) expected.push_back(sha256_source(bytes));
  }
  // The three scripts: app.js, abc.js and nested/deeper/leaf.js.
  ASSERT_EQ(expected.size(), 3u);
  // Every page gets the same hashes, even a page that is not in the store or an empty path.
  for (const char* page : {"/index.html", "/help.html", "/nope", ""}) {
    std::vector<std::string> got;
    for (const HashRecord& h : store_->script_hashes(page)) {
      EXPECT_EQ(h.kind, HashKind::script);
      // 53 characters: the 8 of the quote and "sha256-", 44 base64 characters for 32 digest bytes,
      // and the closing quote.
      EXPECT_EQ(h.source.size(), 53u);
      got.emplace_back(h.source);
    }
    EXPECT_EQ(got, expected) << page;
  }
}

TEST(ScriptHash, IsTheBase64Sha256InPolicySourceForm) {
  // Fixed expected values for the input "abc" and for empty input, in the quoted policy source
  // form.
  const std::string abc = "abc";
  EXPECT_EQ(sha256_source({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
            "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  EXPECT_EQ(sha256_source({}), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(AssetStore, EmptyStoreAnswersNothing) {
  auto built = build_store({});
  ASSERT_TRUE(built);
  // With no files there are no pairs. Every lookup misses, and the listing and script hashes are
  // empty.
  EXPECT_TRUE(built->pairs.empty());
  const BuiltAssetStore store(std::move(built).value());
  EXPECT_FALSE(store.lookup("/index.html"));
  EXPECT_FALSE(store.lookup("/"));
  EXPECT_TRUE(store.listing().empty());
  EXPECT_TRUE(store.script_hashes("/index.html").empty());
  // A default-constructed TableAssetStore misses as well.
  EXPECT_FALSE(TableAssetStore().lookup("/index.html"));
}

TEST(AssetStore, BuildIsReproducible) {
  // The input includes an empty file. Building it twice must give the same hash key and the same
  // streams in the same order.
  std::vector<SourceFile> files = {{"/a.js", {'a'}}, {"/b.css", {'b', 'b'}}, {"/c/d.html", {}}};
  auto first = build_store(files);
  auto second = build_store(files);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->hash_key, second->hash_key);
  ASSERT_EQ(first->entries.size(), second->entries.size());
  for (std::size_t i = 0; i < first->entries.size(); ++i) {
    EXPECT_EQ(first->entries[i].key, second->entries[i].key);
    EXPECT_EQ(first->entries[i].stream, second->entries[i].stream);
  }
}

TEST(SourceTree, MissingRootHoldsNothingAndAFileRootIsAnError) {
  TempDir dir;
  // An absent root counts as an empty tree, not an error.
  auto missing = read_source_tree(dir.path() / "absent");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());

  write_bytes(dir.path() / "file", "x");
  // A regular file given as root is an error whose message says "not a directory".
  auto not_dir = read_source_tree(dir.path() / "file");
  ASSERT_FALSE(not_dir);
  EXPECT_NE(not_dir.message().find("not a directory"), std::string::npos);
}

TEST(SourceTree, SkipsDanglingLinks) {
  TempDir dir;
  write_bytes(dir.path() / "real.txt", "r");
  // A link to a path that does not exist is left out; only the real file remains, keyed
  // "/real.txt".
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  auto files = read_source_tree(dir.path());
  ASSERT_TRUE(files) << files.message();
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ(files->front().key, "/real.txt");
}

}  // namespace
}  // namespace nesk::config
