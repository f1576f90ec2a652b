// The mapping of server file paths onto the NAS mount, against a real directory tree.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/nas_path.h"
#include "platform/core/env.h"
#include "temp_dir.h"

namespace nesk::host {
namespace {

using platform::MapEnv;

// <root>/Volumes/Art is the mount; <root>/Volumes/Art2 and <root>/outside lie beside it.
class NasPathTest : public ::testing::Test {
 protected:
  // The root is canonicalised so that expected paths match the canonical paths the resolver
  // reports.
  NasPathTest() : root_(std::filesystem::canonical(dir_.path()).string()), mount_(root_ + "/Volumes/Art") {
    testing::write_text(mount_ + "/Characters/hero.psd", "psd");
    testing::write_text(root_ + "/Volumes/Art2/other.psd", "psd");
    testing::write_text(root_ + "/outside/secret.txt", "secret");
    // escape and secret-link point outside the mount, and inner-link points to a file inside it.
    // They test whether the mount check uses the resolved target.
    std::filesystem::create_directory_symlink(root_ + "/outside", mount_ + "/Characters/escape");
    std::filesystem::create_symlink(root_ + "/outside/secret.txt", mount_ + "/Characters/secret-link");
    std::filesystem::create_symlink(mount_ + "/Characters/hero.psd", mount_ + "/inner-link");
  }

  // Both prefixes are read from env_, so a test can change them between calls.
  Result<std::string> resolve(std::string_view path) const { return resolve_nas_path(path, env_); }

  std::string not_reachable(const std::string& local, const std::string& mount) const {
    return "Path not reachable on this machine: " + local + ". Expected mount at " + mount + ".";
  }
  std::string outside(const std::string& candidate) const {
    return "Refusing to open path outside " + mount_ + ": " + candidate;
  }
  std::string not_found(const std::string& candidate, const std::string& mount) const {
    return "File not found on this machine: " + candidate + ". Check the SMB mount at " + mount + ".";
  }

  testing::TempDir dir_;
  std::string root_;
  std::string mount_;
  // Only the mount prefix is set, so the path prefix starts at its default, /share/Art.
  MapEnv env_{{"NESK_NAS_MOUNT_PREFIX", mount_}};
};

struct Expect {
  bool ok;
  std::string text;  // the resolved path or the refusal
};

void expect_result(const Result<std::string>& result, const Expect& expected, std::string_view path) {
  EXPECT_EQ(result.ok(), expected.ok) << path;
  EXPECT_EQ(result.ok() ? result.value() : result.message(), expected.text) << path;
}

TEST(NasPathMapping, SwapsWholePrefixesOnly) {
  struct Case {
    const char* path;
    const char* prefix;
    const char* mount;
    const char* local;
  };
  const Case cases[] = {
      {"/share/Art/Characters/hero.psd", "/share/Art", "/Volumes/Art", "/Volumes/Art/Characters/hero.psd"},
      {"/share/Art", "/share/Art", "/Volumes/Art//", "/Volumes/Art//"},
      {"/share/Art/", "/share/Art", "/Volumes/Art", "/Volumes/Art/"},
      {"/share/Art\\Characters\\hero.psd", "/share/Art", "/Volumes/Art", "/Volumes/Art/Characters/hero.psd"},
      {"/share/Artwork/hero.psd", "/share/Art", "/Volumes/Art", "/share/Artwork/hero.psd"},
      {"/share/Art/x", "/share/Art//", "/Volumes/Art/", "/Volumes/Art/x"},
      {"/share/Art/x", "/share/Art\\", "/Volumes/Art\\", "/Volumes/Art/x"},
      {"/share/Art//etc/passwd", "/share/Art", "/Volumes/Art", "/etc/passwd"},
      {"/any/path", "", "/m", "/m/any/path"},
      {"", "", "/m", "/m"},
      {"relative/path", "", "/m", "relative/path"},
      {"/share/Art/x", "/share/Art", "", "x"},
      {"/share/art/x", "/share/Art", "/m", "/share/art/x"},
  };
  // For example, "/share/Artwork/hero.psd" shares the characters "/share/Art" but not a whole
  // component, so it comes back unchanged. "/share/Art//etc/passwd" leaves a rooted rest that
  // replaces the mount, giving "/etc/passwd". The prefix match is case-sensitive, trailing
  // separators on the prefix are ignored, an empty prefix maps only rooted paths, and an empty
  // mount leaves the rest relative.
  for (const Case& c : cases) EXPECT_EQ(map_nas_path(c.path, c.prefix, c.mount), c.local) << c.path;
}

TEST_F(NasPathTest, ResolvesInsideTheMountAndRefusesEverythingElse) {
  const std::string hero = mount_ + "/Characters/hero.psd";
  const struct {
    std::string path;
    Expect expected;
  } cases[] = {
      {"/share/Art/Characters/hero.psd", {true, hero}},
      {"/share/Art\\Characters\\hero.psd", {true, hero}},
      {"/share/Art/Characters//./hero.psd", {true, hero}},
      {"/share/Art", {true, mount_}},
      {"/share/Art/", {true, mount_}},
      {"/share/Art/inner-link", {true, hero}},
      {"/share/Art/Characters/missing.psd", {false, not_found(mount_ + "/Characters/missing.psd", mount_)}},
      {"/share/Art/Nope/missing.psd", {false, not_reachable(mount_ + "/Nope/missing.psd", mount_)}},
      {"/share/Art/../../outside/secret.txt", {false, outside(root_ + "/outside/secret.txt")}},
      // An escape is refused before anyone looks for the file.
      {"/share/Art/../../outside/missing.txt", {false, outside(root_ + "/outside/missing.txt")}},
      {"/share/Art/../Art2/other.psd", {false, outside(root_ + "/Volumes/Art2/other.psd")}},
      {"/share/Art/Characters/escape/secret.txt", {false, outside(root_ + "/outside/secret.txt")}},
      {"/share/Art/Characters/secret-link", {false, outside(root_ + "/outside/secret.txt")}},
      {"/share/Art//etc/passwd", {false, outside("/etc/passwd")}},
      {"/share/Art/Characters/hero.psd/..", {false, "invalid path"}},
      // A path outside the server's prefix is taken as a local path, without the mount check.
      {root_ + "/outside/secret.txt", {true, root_ + "/outside/secret.txt"}},
      {"/share/Artwork/hero.psd", {false, not_reachable("/share/Artwork/hero.psd", mount_)}},
  };
  for (const auto& c : cases) expect_result(resolve(c.path), c.expected, c.path);
}

TEST_F(NasPathTest, PrefixesWithTrailingSeparatorsBehaveAsWithout) {
  for (const char* prefix : {"/share/Art/", "/share/Art\\", "/share/Art//"}) {
    env_.set("NESK_NAS_PATH_PREFIX", prefix);
    // Each spelling of the trailing separator maps the hero path to the same local file.
    expect_result(resolve("/share/Art/Characters/hero.psd"), {true, mount_ + "/Characters/hero.psd"}, prefix);
  }
  // The messages name the mount prefix as given.
  env_.set("NESK_NAS_MOUNT_PREFIX", mount_ + "/");
  // The candidate path is normalised, but the mount in the message keeps its trailing slash as
  // set.
  expect_result(resolve("/share/Art/Characters/missing.psd"),
                {false, not_found(mount_ + "/Characters/missing.psd", mount_ + "/")}, "mount with slash");
}

TEST_F(NasPathTest, AnEmptyPathPrefixMapsEveryRootedPath) {
  env_.set("NESK_NAS_PATH_PREFIX", "");
  // With no path prefix, every rooted path is taken relative to the mount, and the empty path is
  // the mount itself. ".." can still climb out and is refused.
  expect_result(resolve("/Characters/hero.psd"), {true, mount_ + "/Characters/hero.psd"}, "rooted");
  expect_result(resolve(""), {true, mount_}, "empty path");
  expect_result(resolve("/../../outside/secret.txt"), {false, outside(root_ + "/outside/secret.txt")}, "escape");
}

TEST_F(NasPathTest, AMissingMountIsNotReachable) {
  const std::string missing = root_ + "/NoMount";
  env_.set("NESK_NAS_MOUNT_PREFIX", missing);
  expect_result(resolve("/share/Art/Characters/hero.psd"),
                {false, not_reachable(missing + "/Characters/hero.psd", missing)}, "missing mount");
  // The mount's own folder is reachable, so the mount itself is only not found.
  expect_result(resolve("/share/Art"), {false, not_found(missing, missing)}, "the mount itself");
}

TEST_F(NasPathTest, AMountThatCannotBeCanonicalisedIsTheRootAsGiven) {
  // An empty mount prefix cannot be canonicalised; mapped paths become relative to the working
  // directory and the root stays empty, which every path starts with.
  env_.set("NESK_NAS_MOUNT_PREFIX", "");
  const std::string before = std::filesystem::current_path();
  // The working directory is restored before the check, so a failed expectation does not leave
  // later tests in root_.
  std::filesystem::current_path(root_);
  // With an empty mount, "/share/Art/outside/secret.txt" maps to the relative
  // "outside/secret.txt", which resolves under root_. No containment check refuses it because the
  // root is empty.
  const Result<std::string> result = resolve("/share/Art/outside/secret.txt");
  std::filesystem::current_path(before);
  expect_result(result, {true, root_ + "/outside/secret.txt"}, "empty mount");
}

TEST_F(NasPathTest, ReadsBothVariablesAtEveryCall) {
  const MapEnv defaults;
  EXPECT_EQ(nas_path_prefix(defaults), "/share/Art");
  EXPECT_EQ(nas_mount_prefix(defaults), "/Volumes/Art");
  MapEnv invalid{{"NESK_NAS_PATH_PREFIX", "/x\xFF"}, {"NESK_NAS_MOUNT_PREFIX", "/y\xFF"}};
  // A value that is not valid UTF-8 counts as unset, so both prefixes fall back to their defaults.
  EXPECT_EQ(nas_path_prefix(invalid), "/share/Art");
  EXPECT_EQ(nas_mount_prefix(invalid), "/Volumes/Art");

  ASSERT_TRUE(resolve("/share/Art/Characters/hero.psd"));
  // Each change takes effect on the next resolve, with no restart or reload.
  env_.set("NESK_NAS_PATH_PREFIX", "/srv/library");
  expect_result(resolve("/srv/library/Characters/hero.psd"), {true, mount_ + "/Characters/hero.psd"}, "new prefix");
  env_.set("NESK_NAS_MOUNT_PREFIX", root_ + "/Volumes/Art2");
  expect_result(resolve("/srv/library/other.psd"), {true, root_ + "/Volumes/Art2/other.psd"}, "new mount");
}

}  // namespace
}  // namespace nesk::host
