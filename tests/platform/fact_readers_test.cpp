/*
 * Checks the readers that take hardware and system facts from Linux's proc, sys and etc files.
 * Parsers that accept text are called directly; the read functions get a fixture root holding just
 * the files a case needs, which shows which source is tried first and what is returned when none
 * is there. Missing or unreadable data gives an empty text, an empty optional or 0, depending on
 * the reader.
 */
#include <gtest/gtest.h>

#include "platform/block_devices.h"
#include "platform/firmware.h"
#include "platform/power.h"
#include "platform/system_info.h"
#include "support/fixture_root.h"

namespace hv::platform {
namespace {

using hv::testing::FixtureRoot;

TEST(ProcessorBrand, FirstListedBrand) {
  EXPECT_EQ(parse_processor_brand("processor\t: 0\nmodel name\t: AMD EPYC 9R14 96-Core Processor \n"
                                  "processor\t: 1\nmodel name\t: Other\n"),
            "AMD EPYC 9R14 96-Core Processor");
  // An empty brand does not end the search; the next line with a text is taken.
  EXPECT_EQ(parse_processor_brand("model name\t:\nmodel name\t: Second\n"), "Second");
  EXPECT_EQ(parse_processor_brand("processor : 0\nBogoMIPS : 50.00\n"), "");  // no brand (some ARM kernels)
  EXPECT_EQ(parse_processor_brand(""), "");
}

TEST(TotalMemory, MemTotalInKilobytes) {
  EXPECT_EQ(parse_total_memory_bytes("MemTotal:       24683572 kB\nMemFree: 1 kB\n"), 24683572ull * 1024);
  EXPECT_FALSE(parse_total_memory_bytes("MemFree: 1 kB\n"));
  EXPECT_FALSE(parse_total_memory_bytes("MemTotal: lots kB\n"));
  EXPECT_FALSE(parse_total_memory_bytes("MemTotal: 12 MB\n"));
  // The number is above the 64-bit limit of about 1.8 * 10^19, so it is refused and does not wrap
  // to a small size.
  EXPECT_FALSE(parse_total_memory_bytes("MemTotal: 99999999999999999999 kB\n"));
}

TEST(OsVersion, ReleaseFileThenKernel) {
  EXPECT_EQ(os_release_value("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "NAME"), "Debian GNU/Linux");
  EXPECT_EQ(os_release_value("PRETTY_NAME=x\nNAME=Fedora\n", "NAME"), "Fedora");
  EXPECT_EQ(os_release_value("NAME='Arch Linux'\n", "NAME"), "Arch Linux");
  // Inside double quotes a backslash escape gives the character after it, so \" becomes a plain
  // quote and \$ a plain dollar sign.
  EXPECT_EQ(os_release_value("NAME=\"A \\\"quoted\\\" \\$name\"\n", "NAME"), "A \"quoted\" $name");
  // The key has to match in full: NAMES is not NAME, and neither is PRETTY_NAME above.
  EXPECT_EQ(os_release_value("NAMES=x\n", "NAME"), "");

  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* version;
  };
  // A release file that gives neither name nor version counts as missing, so the blank one falls
  // through to the kernel's release.
  const Case cases[] = {
      {"name and version", {{"etc/os-release", "NAME=\"Ubuntu\"\nVERSION_ID=\"24.04\"\n"}}, "Ubuntu 24.04"},
      {"rolling release without a version", {{"etc/os-release", "NAME=\"Arch Linux\"\n"}}, "Arch Linux"},
      {"vendor file", {{"usr/lib/os-release", "NAME=Fedora\nVERSION_ID=40\n"}}, "Fedora 40"},
      {"empty release file",
       {{"etc/os-release", "\n"}, {"proc/sys/kernel/osrelease", "6.8.0-45-generic\n"}},
       "6.8.0-45-generic"},
      {"kernel only", {{"proc/sys/kernel/osrelease", "6.1.0-18-amd64\n"}}, "6.1.0-18-amd64"},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) {
    FixtureRoot root(c.files);
    EXPECT_EQ(read_os_version(root.path()), c.version) << c.name;
  }
}

TEST(PowerProfile, PlatformProfileThenEnergyPreference) {
  constexpr const char* kProfile = "sys/firmware/acpi/platform_profile";
  constexpr const char* kPreference = "sys/devices/system/cpu/cpu0/cpufreq/energy_performance_preference";
  constexpr const char* kGovernor = "sys/devices/system/cpu/cpu0/cpufreq/scaling_governor";
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* plan;
  };
  // The governor is present in the third case and still gives an empty plan, so it is no fallback.
  const Case cases[] = {
      {"all three", {{kProfile, "balanced\n"}, {kPreference, "performance\n"}, {kGovernor, "powersave\n"}}, "balanced"},
      {"preference", {{kPreference, "balance_performance\n"}, {kGovernor, "powersave\n"}}, "balance_performance"},
      {"a governor is no plan", {{kGovernor, "powersave\n"}}, ""},
      {"nothing", {}, ""},
  };
  for (const Case& c : cases) {
    FixtureRoot root(c.files);
    EXPECT_EQ(read_power_profile(root.path()), c.plan) << c.name;
  }
}

TEST(InstalledMemory, OnlineBlocksBeforeTheKernelsTotal) {
  // The kernel writes the block size in hexadecimal without a prefix: 8000000 is 134217728 bytes,
  // or 128 MiB. A size of 0 is refused, since it would make the total 0 whatever the number of
  // blocks.
  EXPECT_EQ(parse_memory_block_size("8000000\n"), 128u << 20);
  EXPECT_EQ(parse_memory_block_size("0x80000000"), 2ull << 30);
  EXPECT_FALSE(parse_memory_block_size("0"));
  EXPECT_FALSE(parse_memory_block_size("12g"));

  constexpr const char* kMeminfo = "MemTotal:       32599160 kB\n";
  std::map<std::string, std::string> files = {{"proc/meminfo", kMeminfo},
                                              {"sys/devices/system/memory/block_size_bytes", "8000000\n"},
                                              {"sys/devices/system/memory/memory0/online", "1\n"},
                                              {"sys/devices/system/memory/memory1/online", "0\n"},
                                              {"sys/devices/system/memory/memory2/state", "online\n"},
                                              {"sys/devices/system/memory/memory3/online", "1\n"},
                                              {"sys/devices/system/memory/memoryX/online", "1\n"}};
  FixtureRoot blocks(files);
  // Blocks 0, 2 and 3 count, the second of them through its state file. Block 1 is offline and
  // memoryX has no number. That makes 3 * 128 MiB = 384 MiB, and the larger MemTotal is ignored.
  EXPECT_EQ(read_total_memory_bytes(blocks.path()), 3u * (128u << 20));

  // Without a block size the online blocks cannot be turned into bytes, so the total falls back to
  // MemTotal.
  files.erase("sys/devices/system/memory/block_size_bytes");
  FixtureRoot no_block_size(files);
  EXPECT_EQ(read_total_memory_bytes(no_block_size.path()), 32599160ull * 1024);
  FixtureRoot none;
  EXPECT_FALSE(read_total_memory_bytes(none.path()));
}

TEST(SmbiosTable, BytesUnderRoot) {
  // The length 5 is passed because the data starts with a zero byte, where a plain C string would
  // already end.
  FixtureRoot root({{"sys/firmware/dmi/tables/DMI", std::string("\x00\x18\x00\x00\x7f", 5)}});
  auto table = read_smbios_table(root.path());
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, (std::vector<uint8_t>{0, 0x18, 0, 0, 0x7f}));
  FixtureRoot none;
  EXPECT_FALSE(read_smbios_table(none.path()));
}

TEST(BlockDevices, DisksModelsAndSizes) {
  FixtureRoot root({{"sys/block/loop0/dev", "7:0\n"},
                    {"sys/block/zram0/dev", "253:0\n"},
                    {"sys/block/sr0/device/model", "DVD\n"},
                    {"sys/block/sda/device/model", "WDC WD5000  \n"},
                    {"sys/block/sda/size", "976773168\n"},
                    {"sys/block/nvme0n1/device/model", "Samsung\n"},
                    {"sys/block/nvme0n1/size", "garbage\n"}});
  // The loop and zram entries have no device directory, but sr0 has one with a model and still
  // must not be listed. The comparison also fixes the order of the names.
  EXPECT_EQ(list_whole_disks(root.path()), (std::vector<std::string>{"nvme0n1", "sda"}));
  EXPECT_EQ(read_disk_model(root.path(), "sda"), "WDC WD5000");
  // The size file counts units of 512 bytes, so 976773168 of them make 500107862016 bytes.
  EXPECT_EQ(read_disk_size_bytes(root.path(), "sda"), 976773168ull * 512);
  EXPECT_EQ(read_disk_size_bytes(root.path(), "nvme0n1"), 0u);
  // A name that contains a path gives an empty model, as does a disk that does not exist.
  EXPECT_EQ(read_disk_model(root.path(), "../sda"), "");
  EXPECT_EQ(read_disk_model(root.path(), "vdz"), "");
}

}  // namespace
}  // namespace hv::platform
