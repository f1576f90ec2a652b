// File-system helpers against real temporary directories. Tests run as root, so failures are
// provoked by a file or a directory standing in the way, never by permissions.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/core/files.h"
#include "platform/core/os_error.h"
#include "temp_dir.h"

namespace nesk::platform {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

mode_t mode_of(const std::string& path) {
  // info is zeroed, so a path stat cannot read gives mode 0. The mask keeps the permission,
  // setuid, setgid and sticky bits and drops the file type.
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

std::size_t entries_in(const std::string& directory) {
  // The count includes every leftover entry, so a temporary file left beside the target would
  // raise it.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory),
                                                std::filesystem::directory_iterator()));
}

TEST(OsError, NamesTheErrorAndItsNumber) {
  // The text is the C library's error description followed by the errno value in parentheses.
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

TEST(Files, CreateDirectoriesMakesEveryMissingLevelWithItsMode) {
  const TempDir dir;
  const std::string deep = dir / "a/b/c";
  ASSERT_TRUE(create_directories(deep, 0700));
  // The new intermediate level a gets the requested mode too, not only the last level c.
  EXPECT_EQ(mode_of(dir / "a"), 0700u);
  EXPECT_EQ(mode_of(deep), 0700u);
  EXPECT_TRUE(create_directories(deep, 0700)) << "an existing directory is fine";
}

TEST(Files, CreateDirectoriesFailsWhereAFileStands) {
  const TempDir dir;
  write_text(dir / "file", "x");
  // A file as a middle component gives ENOTDIR. The same file as the last component gives EEXIST,
  // because it is not a directory.
  const Result<void> below = create_directories(dir / "file/sub", 0700);
  ASSERT_FALSE(below);
  EXPECT_EQ(below.message(), "Not a directory (os error 20)");
  const Result<void> itself = create_directories(dir / "file", 0700);
  ASSERT_FALSE(itself);
  EXPECT_EQ(itself.message(), "File exists (os error 17)");
}

TEST(Files, ReplaceIsAtomicAndSetsTheMode) {
  const TempDir dir;
  const std::string target = dir / "server.url";
  write_text(target, "old");
  ::chmod(target.c_str(), 0644);
  // The descriptor is opened before the replace so the test can read through it afterwards.
  const int reader = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);

  ASSERT_TRUE(replace_file_atomically(target, "new", 0600));
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
  // The target is the only entry left, so any temporary used for the write was renamed or removed.
  EXPECT_EQ(entries_in(dir.path()), 1u) << "no temporary file stays behind";

  // The old file was replaced by a rename, not rewritten: a reader that had it open still sees it.
  char buffer[8] = {};
  // The old inode still holds "old", so the replacement must have been a rename onto the name, not
  // a rewrite in place.
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "old");
  ::close(reader);
}

TEST(Files, FailedReplaceLeavesNothingBehind) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "server.url");
  // A directory sits at the target name, so the replace fails and the directory must stay the only
  // entry.
  const Result<void> written = replace_file_atomically(dir / "server.url", "x", 0600);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.message(), "Is a directory (os error 21)");
  EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(Files, ReadAndRemoveReportTheOsError) {
  const TempDir dir;
  EXPECT_EQ(read_file(dir / "missing").message(), "No such file or directory (os error 2)");
  EXPECT_EQ(read_file(dir.path()).message(), "Is a directory (os error 21)");
  // The content holds an embedded NUL, and read_file must return all three bytes.
  write_text(dir / "f", std::string("a\0b", 3));
  EXPECT_EQ(read_file(dir / "f").value(), std::string("a\0b", 3));
  EXPECT_TRUE(remove_file(dir / "f"));
  EXPECT_FALSE(path_exists(dir / "f"));
  // remove_file refuses a directory and reports EISDIR rather than removing it.
  EXPECT_EQ(remove_file(dir.path()).message(), "Is a directory (os error 21)");
}

TEST(Files, APathWithNulNamesNoFile) {
  const TempDir dir;
  // A file named a exists, so a path cut at the NUL byte would wrongly find it. Each call must
  // treat the full name as naming nothing.
  write_text(dir / "a", "x");
  const std::string with_nul = dir / std::string("a\0b", 3);
  EXPECT_FALSE(path_exists(with_nul));
  EXPECT_FALSE(canonical_path(with_nul));
  EXPECT_FALSE(read_file(with_nul));
}

}  // namespace
}  // namespace nesk::platform
