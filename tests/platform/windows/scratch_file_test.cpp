#include "platform/scratch_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "bench/disk/scratch_dir.h"
#include "core/aligned_buffer.h"
#include "platform/temp_folders.h"
#include "platform/volumes.h"
#include "platform/windows/win32.h"
#include "support/file_contents.h"
#include "support/fixture_root.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;
using hv::testing::FixtureRoot;
using win32::Handle;

AlignedBuffer block_of(std::byte value) {
  AlignedBuffer b(4096);
  std::ranges::fill(b.bytes(), value);
  return b;
}

TEST(ScratchFile, GoneWithTheLastHandle) {
  FixtureRoot root;
  for (auto caching : {FileCaching::bypass, FileCaching::system}) {
    auto file = create_scratch_file(root.path(), "zembrik-holvane-test.bin", caching);
    ASSERT_TRUE(file) << file.error();
    AlignedBuffer out = block_of(std::byte{0x5A});
    ASSERT_TRUE(file->write_all_at(8192, out.bytes()));
    ASSERT_TRUE(file->flush());
    // A duplicate reaches the same file and keeps it alive on its own.
    auto again = file->duplicate();
    ASSERT_TRUE(again);
    file->close();
    EXPECT_TRUE(fs::exists(root.path() / "zembrik-holvane-test.bin"));
    AlignedBuffer in = block_of(std::byte{0});
    ASSERT_EQ(again->read_at(8192, in.bytes()).value_or(0), 4096u);
    EXPECT_TRUE(std::ranges::equal(in.bytes(), out.bytes()));
    // The hole before the written block reads as zeros; past the end reads nothing.
    ASSERT_EQ(again->read_at(0, in.bytes()).value_or(0), 4096u);
    EXPECT_EQ(in.data()[0], std::byte{0});
    EXPECT_EQ(again->read_at(12288, in.bytes()).value_or(99), 0u);
    again->close();
    EXPECT_FALSE(fs::exists(root.path() / "zembrik-holvane-test.bin"));
  }
}

// Transfers from many threads on duplicates of one handle land at their own
// offsets, as the queue-depth tests issue them.
TEST(ScratchFile, PositionedTransfersFromDuplicates) {
  FixtureRoot root;
  auto file = create_scratch_file(root.path(), "qd.bin");
  ASSERT_TRUE(file) << file.error();
  constexpr int kBlocks = 32;
  std::vector<std::thread> workers;
  for (int j = 0; j < kBlocks; ++j) {
    auto handle = file->duplicate();
    ASSERT_TRUE(handle);
    workers.emplace_back([j, h = std::move(*handle)] {
      AlignedBuffer b = block_of(std::byte(j));
      (void)h.write_all_at(uint64_t(kBlocks - 1 - j) * 4096, b.bytes());
    });
  }
  for (auto& w : workers) w.join();
  AlignedBuffer in = block_of(std::byte{0xFF});
  for (int j = 0; j < kBlocks; ++j) {
    ASSERT_EQ(file->read_at(uint64_t(kBlocks - 1 - j) * 4096, in.bytes()).value_or(0), 4096u);
    EXPECT_EQ(in.data()[4095], std::byte(j)) << j;
  }
}

HANDLE handle_of(const ScratchFile& f) { return reinterpret_cast<HANDLE>(f.native_handle()); }

int64_t position_of(const ScratchFile& f) {
  LARGE_INTEGER at{};
  return SetFilePointerEx(handle_of(f), LARGE_INTEGER{}, &at, FILE_CURRENT) ? at.QuadPart : -1;
}

// Each duplicate is an open of its own, not a copy of the handle: copies
// share one file object (one file position), and the system serialises every
// transfer on a synchronous file object, so the queue-depth workers would
// take turns. A duplicate closed first must not take the file with it.
TEST(ScratchFile, DuplicatesHaveFileObjectsOfTheirOwn) {
  FixtureRoot root;
  for (auto caching : {FileCaching::bypass, FileCaching::system}) {
    auto file = create_scratch_file(root.path(), "own.bin", caching);
    ASSERT_TRUE(file) << file.error();
    auto first = file->duplicate();
    auto second = file->duplicate();
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(SetFilePointerEx(handle_of(*first), LARGE_INTEGER{.QuadPart = 8192}, nullptr, FILE_BEGIN));
    EXPECT_EQ(position_of(*first), 8192);
    EXPECT_EQ(position_of(*second), 0);
    EXPECT_EQ(position_of(*file), 0);

    first->close();
    auto third = file->duplicate();
    ASSERT_TRUE(third) << third.error();
    AlignedBuffer out = block_of(std::byte{0x5A});
    ASSERT_TRUE(third->write_all_at(4096, out.bytes()));
    AlignedBuffer in = block_of(std::byte{0});
    ASSERT_EQ(second->read_at(4096, in.bytes()).value_or(0), 4096u);
    EXPECT_TRUE(std::ranges::equal(in.bytes(), out.bytes()));
    file->close();
    second->close();
    third->close();
    EXPECT_FALSE(fs::exists(root.path() / "own.bin"));
  }
}

// A scratch folder deeper than MAX_PATH is measured like any other: no fixed
// buffer cuts its path on the way to its volume's free space and its probes.
TEST(ScratchFolder, DeepFoldersAreNotCut) {
  FixtureRoot root;
  fs::path deep = root.path();
  while (deep.native().size() < 400) deep /= std::wstring(40, L'd');
  fs::create_directories(deep);
  auto volume = volume_of(deep);
  ASSERT_TRUE(volume);
  EXPECT_GT(volume->total_bytes, 0u);
  EXPECT_TRUE(probe_scratch_dir(deep)) << probe_scratch_dir(deep).error();
  for (const std::string& probe : {write_probe_name(), direct_probe_name()}) {
    EXPECT_FALSE(fs::exists(deep / probe)) << probe;
  }

  auto temp = system_temp_folder();
  ASSERT_TRUE(temp);
  EXPECT_TRUE(fs::is_directory(*temp)) << temp->string();
  // The fixture's own removal stops at MAX_PATH in a test program; a tree
  // left behind would meet a later run whose process number is the same.
  for (fs::path p = deep; p != root.path(); p = p.parent_path()) {
    EXPECT_TRUE(RemoveDirectoryW((L"\\\\?\\" + p.wstring()).c_str())) << win32::last_error_text();
  }
}

// What is planted under the name is never opened, let alone truncated.
TEST(ScratchFile, PlantedNamesAreLeftAlone) {
  FixtureRoot root;
  root.write("planted-file", "planted");
  fs::create_directory(root.path() / "planted-folder");
  for (const char* name : {"planted-file", "planted-folder"}) {
    auto file = create_scratch_file(root.path(), name);
    ASSERT_FALSE(file) << name;
    EXPECT_FALSE(file.error().empty());
  }
  EXPECT_EQ(hv::testing::file_contents(root.path() / "planted-file"), "planted");
  EXPECT_TRUE(fs::is_directory(root.path() / "planted-folder"));
}

TEST(ScratchFile, RejectsNamesThatAreNotPlain) {
  FixtureRoot root;
  fs::create_directory(root.path() / "sub");
  for (const char* name : {"", ".", "..", "sub\\x", "sub/x", "..\\escape", "x:stream", "NUL\"", "a*", "a?"}) {
    EXPECT_FALSE(create_scratch_file(root.path(), name)) << name;
  }
  EXPECT_TRUE(fs::is_empty(root.path() / "sub"));
  EXPECT_FALSE(fs::exists(root.path().parent_path() / "escape"));
}

TEST(ScratchFile, FolderErrorsAreTexts) {
  FixtureRoot root;
  auto missing = create_scratch_file(root.path() / "missing", "x");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().empty());
}

// A process that is ended while it holds a scratch file leaves nothing.
TEST(ScratchFile, GoneWhenTheProcessIsKilled) {
  FixtureRoot root;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  ASSERT_TRUE(CreatePipe(&r, &w, &inherit, 0));
  Handle reader(r), writer(w);
  SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
  std::wstring command = L"\"" + win32::widen(HV_TEST_CHILD) + L"\" hold \"" + root.path().wstring() + L"\" held.bin";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writer.get();
  startup.hStdError = writer.get();
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, &info));
  Handle process(info.hProcess), thread(info.hThread);
  writer.reset();
  char said[16] = {};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(reader.get(), said, sizeof said - 1, &n, nullptr));
  ASSERT_EQ(std::string(said, n), "ready\n");
  EXPECT_TRUE(fs::exists(root.path() / "held.bin"));

  ASSERT_TRUE(TerminateProcess(process.get(), 9));
  ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
  // The system closes the dead process's handles; the deletion follows the
  // last close, which may trail the process's end by a moment.
  for (int i = 0; i < 100 && fs::exists(root.path() / "held.bin"); ++i) Sleep(20);
  EXPECT_FALSE(fs::exists(root.path() / "held.bin"));
}

}  // namespace
}  // namespace hv::platform
