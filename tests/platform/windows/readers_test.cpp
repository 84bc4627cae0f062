/*
 * Feeds literal inputs to the conversions that turn raw Windows answers into facts, so the edge
 * values don't depend on the machine running the tests. The tables pair an input with its expected
 * result, and a failing row prints its label or input. The command line test works differently: it
 * sends joined text through the system's own splitter and compares what comes back.
 */
#include "platform/windows/readers.h"

#include <windows.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include <limits>

#include "platform/sensors.h"
#include "platform/windows/win32.h"

namespace hv::platform::win32 {
namespace {

// The change to "11" falls between 21999 and 22000. Surrounding white space and one leading plus
// are accepted. 4294967295 is the largest build taken; 4294967296 must give no version, since
// wrapping to 0 would read as "10".
TEST(WindowsVersion, FromCurrentBuild) {
  struct Case {
    std::string_view build;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"22631", "11"},         {"19045", "10"},       {" 22000 ", "11"},    {"21999", "10"},
      {"+22000", "11"},        {"4294967295", "11"},  {"0", "10"},          {"\t19041\n", "10"},
      {"", std::nullopt},      {"  ", std::nullopt},  {"abc", std::nullopt}, {"-1", std::nullopt},
      {"+", std::nullopt},     {"++1", std::nullopt}, {"22000x", std::nullopt}, {"4294967296", std::nullopt},
      {"22 000", std::nullopt}, {"0x5A00", std::nullopt},
  };
  // The quotes make an empty or blank build visible in the failure message.
  for (const Case& c : cases) EXPECT_EQ(windows_version_from_build(c.build), c.version) << '"' << c.build << '"';
}

TEST(PowerSource, FromAcLineStatus) {
  EXPECT_EQ(power_source_from_ac_line(0), "battery");
  EXPECT_EQ(power_source_from_ac_line(1), "ac");
  // A uint8_t streams as a character, so the cast is what prints 255 as a number.
  for (uint8_t other : {2, 3, 254, 255}) EXPECT_EQ(power_source_from_ac_line(other), "unknown") << int(other);
}

// A STORAGE_DEVICE_DESCRIPTOR of `size` bytes whose ProductIdOffset is
// `offset`, with `text` written there.
std::vector<uint8_t> descriptor(size_t size, uint32_t offset, std::string_view text) {
  std::vector<uint8_t> d(size, 0);
  // The offset is stored low byte first in bytes 16 to 19: 4000 is 0x0FA0 and becomes A0 0F 00 00.
  for (size_t i = 0; i < 4 && 16 + i < size; ++i) d[16 + i] = static_cast<uint8_t>(offset >> (8 * i));
  // Bytes after the text stay zero and so end it. Eight letters at offset 40 of 48 bytes fill the
  // buffer to its last byte and leave no terminator.
  for (size_t i = 0; i < text.size() && offset + i < size; ++i) d[offset + i] = static_cast<uint8_t>(text[i]);
  return d;
}

TEST(StorageDescriptor, ProductId) {
  struct Case {
    const char* what;
    std::vector<uint8_t> returned;
    std::string product;
  };
  // Outer blanks go and inner ones stay. Offset 64 in 64 bytes is already one past the last byte.
  // The 39-byte row has text at an offset inside the buffer, so only the length check can make its
  // result empty.
  const Case cases[] = {
      {"padded id", descriptor(96, 60, "  Samsung SSD 980 PRO 1TB   "), "Samsung SSD 980 PRO 1TB"},
      {"id right after the fixed part", descriptor(64, 40, "WDC WD10"), "WDC WD10"},
      {"no terminating zero", descriptor(48, 40, "ABCDEFGH"), "ABCDEFGH"},
      {"invalid UTF-8 replaced", descriptor(64, 40, "X\xff"), "X\xEF\xBF\xBD"},
      {"offset 0: no id", descriptor(96, 0, ""), ""},
      {"offset at the end", descriptor(64, 64, ""), ""},
      {"offset past the end", descriptor(64, 4000, ""), ""},
      {"blank id", descriptor(64, 40, "   "), ""},
      {"shorter than the fixed part", descriptor(39, 30, "ABC"), ""},
      {"nothing returned", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(storage_product_id(c.returned), c.product) << c.what;
}

TEST(SystemVolume, DriveCThenTheOnlyThenTheLargest) {
  auto volume = [](const char* mount, uint64_t total) { return Volume{mount, "", "", total, total / 2}; };
  struct Case {
    const char* what;
    std::vector<Volume> volumes;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"C: wins though smaller", {volume("D:\\", 2000), volume("C:\\", 500)}, "C:\\"},
      {"letter case aside", {volume("D:\\", 2000), volume("c:\\", 500)}, "c:\\"},
      {"the only volume", {volume("E:\\", 10)}, "E:\\"},
      {"the largest", {volume("D:\\", 500), volume("E:\\", 2000), volume("F:\\", 1000)}, "E:\\"},
      {"the later on a tie", {volume("D:\\", 500), volume("E:\\", 500)}, "E:\\"},
      {"C: must be the root", {volume("C:\\x", 9000), volume("D:\\", 5)}, "C:\\x"},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto v = system_volume_of(c.volumes);
    // Comparing optionals keeps "no volume" distinct from a volume with an empty mount point.
    EXPECT_EQ(v ? std::optional(v->mount_point) : std::nullopt, c.chosen) << c.what;
  }
}

// The current clocks are the table's; its MaxMhz is the rated clock, which a
// boosting core passes, and is never read as the maximum (which is SMBIOS's).
TEST(ProcessorClocks, CurrentClocksOnly) {
  struct Case {
    const char* what;
    std::vector<ProcessorPowerInformation> table;
    std::vector<uint32_t> current;
  };
  // The third number in each entry is the current clock. An entry with 0 there is dropped, so the
  // result can be shorter than the table and its index is not a processor number.
  const Case cases[] = {
      {"boosting above the rated clock", {{0, 3000, 4650, 3000, 0, 0}, {1, 3000, 4400, 3000, 0, 0}}, {4650, 4400}},
      {"idle below it", {{0, 3600, 800, 3600, 0, 0}}, {800}},
      {"a processor without a reading", {{0, 3000, 0, 3000, 0, 0}, {1, 3000, 2900, 3000, 0, 0}}, {2900}},
      {"no table", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(current_clocks_mhz(c.table), c.current) << c.what;
  EXPECT_EQ(max_processor_clock_mhz("/"), 0u);
}

// A failure carries the result itself, so 0 is a failure with value 0 and differs from nullopt.
// The row for -1 needs a signed comparison.
TEST(ShellOpenResult, ThirtyTwoAndBelowAreFailures) {
  struct Case {
    intptr_t result;
    std::optional<int> failure;
  };
  const Case cases[] = {
      {0, 0},  // out of memory or resources
      {2, 2},   {5, 5}, {31, 31}, {32, 32}, {-1, -1},
      {33, std::nullopt},  {42, std::nullopt}, {0x7FFF0000, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(shell_open_failure(c.result), c.failure) << c.result;
}

// Ticks are 100 ns each, so the result is (ticks - 116444736000000000) * 100, held at the int64_t
// limits when it doesn't fit. The all-ones row must end at the maximum, which fails if the ticks
// are first taken as signed.
TEST(FileTime, ToUnixNanoseconds) {
  struct Case {
    uint64_t ticks;
    int64_t unix_ns;
  };
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const Case cases[] = {
      {116444736000000000, 0},                    // 1970-01-01
      {116444736000000001, 100},                  // one tick later
      {116444735999999999, -100},                 // one tick before
      {133785216000000000, 1734048000000000000},  // 2024-12-13
      {0, kMin},                                  // 1601: before 1677
      {0xFFFFFFFFFFFFFFFF, kMax},                 // after 2262
  };
  for (const Case& c : cases) EXPECT_EQ(unix_ns_from_file_time(c.ticks), c.unix_ns) << c.ticks;
}

// What the system's own splitter gives back from a joined command line.
std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(line.c_str(), &count);
  // The array and its strings are one allocation, released by a single LocalFree, so the arguments
  // are copied out before it.
  std::vector<std::wstring> out(args, args + count);
  LocalFree(args);
  return out;
}

TEST(CommandLine, SplitsBackIntoTheSameArguments) {
  const std::wstring program = L"C:\\Program Files\\tool.exe";
  // An empty argument vanishes unless quoted. A trailing backslash inside quotes must be doubled,
  // or it escapes the closing quote, while the backslashes of a share path stand before no quote
  // and must stay as they are.
  const std::vector<std::wstring> arguments = {
      L"plain", L"", L"two words", L"say \"hi\"", L"trailing\\", L"back\\\\\"quote", L"C:\\dir with space\\",
      L"\\\\server\\share", L"tab\there", L"$_.Index -eq 0 | Select-Object { 'x' }; @{a=$b}",
      widen("caf\xC3\xA9"),
  };
  std::vector<std::wstring> expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(split(command_line(program, arguments)), expected);
}

}  // namespace
}  // namespace hv::platform::win32
