/*
 * Checks the readers that turn Linux kernel tables and sysfs files into values. The parsers are
 * given text literals, so their results do not depend on the machine. The power and firmware
 * readers take a root folder, and a FixtureRoot filled with chosen files is passed in place of the
 * real one. The volume and system tests ask the running machine instead, so they compare against
 * bounds rather than exact figures.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/cpu_usage.h"
#include "platform/firmware.h"
#include "platform/power.h"
#include "platform/system.h"
#include "platform/volumes.h"
#include "support/fixture_root.h"

namespace hv::platform {
namespace {

using hv::testing::FixtureRoot;

TEST(CpuTimes, AggregateLine) {
  // The first eight fields add up to the total: 100+5+50+800+40+3+2+0 = 1000. The trailing 7 is
  // guest time and would be counted twice if added. Busy is that total less idle 800 and iowait
  // 40, which leaves 160.
  auto t = parse_cpu_times("cpu  100 5 50 800 40 3 2 0 7 0\ncpu0 1 2 3 4\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->total, 1000u);  // guest fields are already inside user and nice
  EXPECT_EQ(t->busy, 160u);    // idle and iowait are not busy
  // A per-processor line does not stand in for the aggregate one. Too few fields, or one that is
  // not a number, also give no result rather than a partial sum.
  EXPECT_FALSE(parse_cpu_times("cpu0 1 2 3 4\n"));
  EXPECT_FALSE(parse_cpu_times("cpu  1 2\n"));
  EXPECT_FALSE(parse_cpu_times("cpu  1 x 3 4\n"));
  EXPECT_FALSE(parse_cpu_times(""));
}

TEST(CpuTimes, UsageBetweenSnapshots) {
  // Each snapshot is {busy, total}: busy grows by 50 while total grows by 100, so usage is 50
  // percent. With equal totals the same division would be by zero.
  EXPECT_DOUBLE_EQ(usage_percent({100, 1000}, {150, 1100}), 50.0);
  EXPECT_DOUBLE_EQ(usage_percent({100, 1000}, {100, 1000}), 0.0);  // no time passed
  EXPECT_DOUBLE_EQ(usage_percent({200, 1000}, {100, 1100}), 0.0);  // counters went back
}

TEST(MountTable, FieldsAndEscapes) {
  // The optional fields before the lone dash vary in number, and the third line has none, so the
  // type and device must be found from the dash and not by a fixed position. Octal escapes stand
  // for characters that would break the columns: 040 is a space, 011 a tab, 134 a backslash.
  auto mounts = parse_mount_table(
      "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "30 22 0:26 / /mnt/my\\040disk rw master:2 - tmpfs tmpfs rw\n"
      "31 22 8:17 / /media/a\\134b\\011c rw - fuse.sshfs user@host:/my\\040files rw\n"
      "garbage line\n"
      "32 22 0:27 / /no/type rw -\n");
  // Five lines go in and three come out: the garbage line and the one with nothing after its dash
  // are skipped without losing their neighbours.
  ASSERT_EQ(mounts.size(), 3u);
  EXPECT_EQ(mounts[0].device_number, "254:0");
  EXPECT_EQ(mounts[0].mount_point, "/");
  EXPECT_EQ(mounts[0].fs_type, "ext4");
  EXPECT_EQ(mounts[0].device, "/dev/vda");
  EXPECT_EQ(mounts[1].mount_point, "/mnt/my disk");
  EXPECT_EQ(mounts[1].fs_type, "tmpfs");
  EXPECT_EQ(mounts[2].device_number, "8:17");
  EXPECT_EQ(mounts[2].mount_point, "/media/a\\b\tc");
  EXPECT_EQ(mounts[2].device, "user@host:/my files");
}

TEST(Volumes, RootVolumeHasSize) {
  auto v = system_volume("/");
  ASSERT_TRUE(v);
  EXPECT_GT(v->total_bytes, 0u);
  EXPECT_LE(v->available_bytes, v->total_bytes);
  EXPECT_FALSE(volume_of("/no/such/folder/here"));
}

TEST(PowerSource, FixtureMachines) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* expected;
  };
  // Supplies with scope "Device" belong to peripherals and must not decide the answer, whether
  // they charge or discharge. A battery without a scope file still counts as the machine's own.
  // "Full" alone tells nothing about the charger, so it reads as unknown.
  const Case cases[] = {
      {"laptop on battery",
       {{"sys/class/power_supply/AC/type", "Mains\n"},
        {"sys/class/power_supply/AC/online", "0\n"},
        {"sys/class/power_supply/BAT0/type", "Battery\n"},
        {"sys/class/power_supply/BAT0/status", "Discharging\n"}},
       "battery"},
      {"laptop charging",
       {{"sys/class/power_supply/AC/type", "Mains\n"},
        {"sys/class/power_supply/AC/online", "1\n"},
        {"sys/class/power_supply/BAT0/type", "Battery\n"},
        {"sys/class/power_supply/BAT0/status", "Charging\n"}},
       "ac"},
      {"desktop on mains", {{"sys/class/power_supply/ACAD/type", "Mains\n"}, {"sys/class/power_supply/ACAD/online", "1\n"}}, "ac"},
      {"usb-c charger", {{"sys/class/power_supply/ucsi/type", "USB\n"}, {"sys/class/power_supply/ucsi/online", "1\n"}}, "ac"},
      {"desktop with a discharging wireless mouse",
       {{"sys/class/power_supply/hidpp_battery_0/type", "Battery\n"},
        {"sys/class/power_supply/hidpp_battery_0/scope", "Device\n"},
        {"sys/class/power_supply/hidpp_battery_0/status", "Discharging\n"}},
       "unknown"},
      {"laptop on battery with a gamepad on its charger",
       {{"sys/class/power_supply/BAT0/type", "Battery\n"},
        {"sys/class/power_supply/BAT0/scope", "System\n"},
        {"sys/class/power_supply/BAT0/status", "Discharging\n"},
        {"sys/class/power_supply/ps-controller-battery/type", "Battery\n"},
        {"sys/class/power_supply/ps-controller-battery/scope", "Device\n"},
        {"sys/class/power_supply/ps-controller-battery/status", "Charging\n"},
        {"sys/class/power_supply/ps-controller-usb/type", "USB\n"},
        {"sys/class/power_supply/ps-controller-usb/scope", "Device\n"},
        {"sys/class/power_supply/ps-controller-usb/online", "1\n"}},
       "battery"},
      {"full battery, charger unplugged state unknown",
       {{"sys/class/power_supply/BAT0/type", "Battery\n"}, {"sys/class/power_supply/BAT0/status", "Full\n"}},
       "unknown"},
      {"no power supplies", {{"etc/hostname", "vm\n"}}, "unknown"},
  };
  for (const auto& c : cases) {
    // A new root for each case keeps the supplies of one machine out of the next.
    FixtureRoot root(c.files);
    EXPECT_EQ(read_power_source(root.path()), c.expected) << c.name;
  }
}

TEST(Firmware, StringsFromSysfsAndEmptyWithout) {
  FixtureRoot vm({{"sys/class/dmi/id/sys_vendor", "QEMU\n"},
                  {"sys/class/dmi/id/product_name", "Standard PC (Q35 + ICH9, 2009)\n"},
                  {"sys/class/dmi/id/bios_version", "  1.16.2-debian  \n"}});
  FirmwareStrings f = read_firmware_strings(vm.path());
  EXPECT_EQ(f.system_vendor, "QEMU");
  EXPECT_EQ(f.system_name, "Standard PC (Q35 + ICH9, 2009)");
  EXPECT_EQ(f.bios_version, "1.16.2-debian");
  // No board_name file was written, so a missing file reads as an empty string and not as an
  // error.
  EXPECT_EQ(f.board_name, "");

  FixtureRoot empty;
  FirmwareStrings none = read_firmware_strings(empty.path());
  EXPECT_TRUE(none.bios_vendor.empty() && none.system_vendor.empty());
}

TEST(System, ProcessorsAndRandom) {
  EXPECT_GE(processor_count(), 1u);
  std::array<std::byte, 32> a{}, b{};
  ASSERT_TRUE(fill_random(a));
  ASSERT_TRUE(fill_random(b));
  // Two fills of 32 random bytes match with a chance of 1 in 2^256, so equal arrays mean the
  // buffers were not really filled.
  EXPECT_NE(a, b);
  EXPECT_GT(system_time_ns(), 1'600'000'000'000'000'000);
}

}  // namespace
}  // namespace hv::platform
