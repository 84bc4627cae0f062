/*
 * Checks scratch files that have no visible name in their folder, made by either of two create
 * functions. Each test works in a temporary FixtureRoot, does its file operations through the
 * returned handle, and then lists the folder to see what was left there. Failures come back as
 * system error texts, which are compared word for word. Transfers that bypass the cache use
 * 4096-byte aligned blocks.
 */
#include "platform/scratch_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "core/aligned_buffer.h"
#include "support/file_contents.h"
#include "support/fixture_root.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;
using hv::testing::FixtureRoot;

// Directory order is unspecified, so the names are sorted before they are compared. Links are
// listed under their own names, even when their target is missing.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  return names;
}

AlignedBuffer block_of(std::byte value) {
  AlignedBuffer b(4096);
  std::ranges::fill(b.bytes(), value);
  return b;
}

TEST(ScratchFile, NeverVisibleInTheFolder) {
  FixtureRoot root;
  // Default arguments do not apply through a function pointer, so the caching mode has to be
  // passed here.
  for (auto create : {create_scratch_file, create_named_scratch_file}) {
    auto file = create(root.path(), "zembrik-holvane-test.bin", FileCaching::bypass);
    ASSERT_TRUE(file) << file.error();
    // Checked while the file is still open, since the name must be gone during use and not just
    // after close.
    EXPECT_TRUE(entries(root.path()).empty());

    AlignedBuffer out = block_of(std::byte{0x5A});
    // The block covers bytes 8192 to 12287. That leaves a hole of two blocks before it and puts
    // the end of the file at 12288.
    ASSERT_TRUE(file->write_all_at(8192, out.bytes()));
    ASSERT_TRUE(file->flush());
    // A duplicate reaches the same file and keeps it alive on its own.
    auto again = file->duplicate();
    ASSERT_TRUE(again);
    // The original is closed before any read, so the data can come only through the duplicate.
    file->close();
    EXPECT_FALSE(file->is_open());
    AlignedBuffer in = block_of(std::byte{0});
    auto n = again->read_at(8192, in.bytes());
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 4096u);
    EXPECT_TRUE(std::ranges::equal(in.bytes(), out.bytes()));
    // The hole before the written block reads as zeros; past the end reads nothing.
    ASSERT_EQ(again->read_at(0, in.bytes()).value_or(0), 4096u);
    EXPECT_EQ(in.data()[0], std::byte{0});
    // Success here is 0 bytes, so the fallback is 99: an error cannot pass for an end of file.
    EXPECT_EQ(again->read_at(12288, in.bytes()).value_or(99), 0u);
  }
}

TEST(ScratchFile, BypassNeedsAlignedTransfers) {
  FixtureRoot root;
  auto direct = create_scratch_file(root.path(), "x", FileCaching::bypass);
  ASSERT_TRUE(direct);
  AlignedBuffer b = block_of(std::byte{1});
  // Starting one byte in breaks the alignment of the address, and 4095 bytes that of the length.
  // The refusal must reach the caller as an error and not turn into a cached write.
  auto unaligned = direct->write_at(0, b.bytes().subspan(1, 4095));
  ASSERT_FALSE(unaligned);
  EXPECT_EQ(unaligned.error(), "Invalid argument");
  // The cached form takes any size, as the write probe needs.
  auto cached = create_scratch_file(root.path(), "x", FileCaching::system);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->write_all_at(0, std::as_bytes(std::span("xyz", 3))));
}

// What is planted under the name stays as it is, and nothing is created
// through a link.
TEST(NamedScratchFile, PlantedNamesAreLeftAlone) {
  FixtureRoot root;
  FixtureRoot elsewhere;
  elsewhere.write("victim", "keep me");
  root.write("planted-file", "planted");
  fs::create_symlink(elsewhere.path() / "victim", root.path() / "planted-link");
  // Opening a dangling link with plain create flags would make its target in the other folder. The
  // name itself must count as taken, as it does for an exclusive create.
  fs::create_symlink(elsewhere.path() / "not-there", root.path() / "dangling-link");

  for (const char* name : {"planted-file", "planted-link", "dangling-link"}) {
    auto file = create_named_scratch_file(root.path(), name);
    ASSERT_FALSE(file) << name;
    EXPECT_EQ(file.error(), "File exists") << name;
  }
  EXPECT_EQ(hv::testing::file_contents(root.path() / "planted-file"), "planted");
  EXPECT_EQ(hv::testing::file_contents(elsewhere.path() / "victim"), "keep me");
  EXPECT_EQ(fs::read_symlink(root.path() / "planted-link"), elsewhere.path() / "victim");
  EXPECT_FALSE(fs::exists(elsewhere.path() / "not-there"));
  // Full listings of both folders also catch a stray extra file, which checks of single names
  // would miss.
  EXPECT_EQ(entries(root.path()), (std::vector<std::string>{"dangling-link", "planted-file", "planted-link"}));
  EXPECT_EQ(entries(elsewhere.path()), (std::vector<std::string>{"victim"}));

  // Under a free name the file is made, and its name is already gone.
  auto fresh = create_named_scratch_file(root.path(), "fresh", FileCaching::system);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fs::exists(root.path() / "fresh"));
}

TEST(NamedScratchFile, RejectsNamesThatAreNotPlain) {
  FixtureRoot root;
  // The name must be a single path component. An accepted "../escape" would put the file beside
  // the root, which is why the parent folder is looked at below.
  for (const char* name : {"", ".", "..", "a/b", "../escape"}) {
    EXPECT_FALSE(create_named_scratch_file(root.path(), name)) << name;
  }
  EXPECT_TRUE(entries(root.path()).empty());
  EXPECT_FALSE(fs::exists(root.path().parent_path() / "escape"));
}

TEST(ScratchFile, FolderErrorsAreTexts) {
  FixtureRoot root;
  root.write("a-file", "x");
  auto missing = create_scratch_file(root.path() / "missing", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory");
  // Here the folder argument is itself a regular file, which must give a different text from a
  // missing folder.
  auto not_dir = create_named_scratch_file(root.path() / "a-file", "x");
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(not_dir.error(), "Not a directory");
}

}  // namespace
}  // namespace hv::platform
