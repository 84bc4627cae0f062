/*
 * Checks how facts about a machine are gathered and merged. collect_machine_facts runs on fake
 * file trees, so that /proc, /sys, /etc and the udev database look like a chosen machine.
 * merge_machine_facts is then called directly with hand-built SMBIOS, system and capture inputs,
 * to pin which source wins for each fact and how the context note names the sources that were
 * used. The last tests cover the two disk readers, which pick a model by disk name and a size by
 * the root mount.
 */
#include "facts/collect.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>

#include "facts/report_texts.h"
#include "facts/smbios_tables.h"
#include "support/fixture_root.h"

namespace hv {
namespace {

using namespace hv::testing;
using std::chrono::milliseconds;

// The note for a run without any SMBIOS data, neither the table nor copies of its strings or
// memory records.
constexpr const char* kNoSmbios = "degraded: SMBIOS unavailable; board and RAM type not reported";

std::map<std::string, std::string> with(std::map<std::string, std::string> a,
                                        const std::map<std::string, std::string>& b) {
  // insert keeps entries that are already present, so a key found in both maps takes its value
  // from a. Files in b can add to kSystem but not replace one of its files.
  a.insert(b.begin(), b.end());
  return a;
}

// The files shared by the machines below. MemTotal of 32599160 kB is 31.09 GiB and shows up as 31
// GB. The text of proc/stat never changes, so two readings do not differ and the load comes out as
// 0%. The spaces around the model name must be gone from the reported chip.
const std::map<std::string, std::string> kSystem = {
    {"proc/cpuinfo", "processor\t: 0\nmodel name\t:  ACME Ryzen 9 7950X 16-Core Processor  \ncpu MHz\t\t: 4500.0\n"},
    {"proc/meminfo", "MemTotal:       32599160 kB\nMemFree:         1000000 kB\n"},
    {"proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\n"},
    {"etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"},
};

// Known plan GUIDs match in upper or lower case and with spaces around them. Other text is passed
// through, trimmed and in lower case, so a platform profile name can take the same path as a GUID.
TEST(PowerPlanName, Table) {
  EXPECT_EQ(power_plan_name(" 381B4222-F694-41F0-9685-FF5BB260DF2E "), "Balanced");
  EXPECT_EQ(power_plan_name("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c"), "High performance");
  EXPECT_EQ(power_plan_name("a1841308-3541-4fab-bc81-f71556f20b4a"), "Power saver");
  EXPECT_EQ(power_plan_name("e9a42b02-d5df-448d-aa00-03f14749eb61"), "Ultimate performance");
  EXPECT_EQ(power_plan_name(" Balanced-Performance\n"), "balanced-performance");
  EXPECT_EQ(power_plan_name(""), "");
}

// The four kinds of machine the readers meet, assembled whole.
TEST(CollectMachineFacts, FixtureMachines) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* environment;
    const char* board;
    const char* note;
  };
  // Each environment text joins power plan, power source and load, leaving out what is unknown.
  // The mouse battery has scope Device and must not make the desktop look battery-powered. That
  // machine's governor says powersave, but its energy preference, performance, is the value
  // reported. The virtual machine has system and BIOS strings but no board strings, so its note
  // lists the hardware capture as unavailable; the laptop's board strings are enough for one.
  const Case cases[] = {
      {"laptop on battery",
       with(kSystem, {{"sys/class/power_supply/AC/type", "Mains\n"},
                      {"sys/class/power_supply/AC/online", "0\n"},
                      {"sys/class/power_supply/BAT0/type", "Battery\n"},
                      {"sys/class/power_supply/BAT0/status", "Discharging\n"},
                      {"sys/firmware/acpi/platform_profile", "low-power\n"},
                      {"sys/class/dmi/id/board_vendor", "LENOVO\n"},
                      {"sys/class/dmi/id/board_name", "21CB\n"}}),
       "low-power, on battery, 0% busy at start", "LENOVO 21CB",
       "degraded: SMBIOS table unreadable, RAM type not reported; using sysfs DMI strings and procfs only"},
      {"desktop on mains with a wireless mouse",
       with(kSystem, {{"sys/class/power_supply/ACAD/type", "Mains\n"},
                      {"sys/class/power_supply/ACAD/online", "1\n"},
                      {"sys/class/power_supply/hidpp_battery_0/type", "Battery\n"},
                      {"sys/class/power_supply/hidpp_battery_0/scope", "Device\n"},
                      {"sys/class/power_supply/hidpp_battery_0/status", "Discharging\n"},
                      {"sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "powersave\n"},
                      {"sys/devices/system/cpu/cpu0/cpufreq/energy_performance_preference", "performance\n"},
                      {"sys/firmware/dmi/tables/DMI", std::string(reinterpret_cast<const char*>(desktop_table().data()),
                                                                  desktop_table().size())}}),
       "performance, on mains, 0% busy at start", "ACME X570 PRO",
       "sysfs hardware capture unavailable; using SMBIOS and procfs only"},
      {"no power supply at all", kSystem, "0% busy at start", "", kNoSmbios},
      {"virtual machine naming its hypervisor",
       with(kSystem, {{"sys/class/dmi/id/sys_vendor", "QEMU\n"},
                      {"sys/class/dmi/id/product_name", "Standard PC (Q35 + ICH9, 2009)\n"},
                      {"sys/class/dmi/id/bios_version", "1.16.2-debian-1.16.2-1\n"},
                      {"sys/class/dmi/id/bios_date", "04/01/2014\n"}}),
       "0% busy at start", "",
       "degraded: SMBIOS table unreadable, RAM type not reported; sysfs hardware capture unavailable; "
       "using sysfs DMI strings and procfs only"},
  };
  for (const auto& c : cases) {
    FixtureRoot root(c.files);
    MachineFacts f = collect_machine_facts("Test GPU", root.path(), milliseconds(1));
    EXPECT_EQ(environment_summary(f), c.environment) << c.name;
    EXPECT_EQ(f.board, c.board) << c.name;
    EXPECT_EQ(f.context_note, c.note) << c.name;
    EXPECT_EQ(f.chip, "ACME Ryzen 9 7950X 16-Core Processor") << c.name;
    EXPECT_EQ(f.os, "Linux") << c.name;
    EXPECT_EQ(f.os_version, "Debian GNU/Linux 12") << c.name;
    EXPECT_EQ(f.gpu_name, "Test GPU") << c.name;
    EXPECT_GE(f.total_cores, 1u) << c.name;
  }
}

// What an ordinary user's run finds where the table is root's alone.
TEST(CollectMachineFacts, WorldReadableSources) {
  // The block size is hexadecimal: 0x8000000 is 128 MiB, and 256 online blocks of it make 32 GiB.
  // MemTotal leaves out memory reserved at boot, which is why it gives just 31 for the same
  // machine.
  std::map<std::string, std::string> blocks = {{"sys/devices/system/memory/block_size_bytes", "8000000\n"}};
  for (int i = 0; i < 256; ++i) blocks[fmt::format("sys/devices/system/memory/memory{}/online", i)] = "1\n";
  blocks["sys/devices/system/memory/memory300/online"] = "0\n";  // offline: not counted

  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* memory;
    const char* clocks;
    const char* note;
  };
  // The first three cases show three memory sources: module records from udev with type and speed,
  // online memory blocks with an amount alone, and MemTotal when neither exists. The clock files
  // hold kHz and the highest CPU counts, so 4800000 and 5200000 give 5200 MHz.
  const Case cases[] = {
      {"udev database entry with two DDR4 modules",
       with(kSystem, {{"run/udev/data/+dmi:id", kUdevTwoDdr4},
                      {"sys/class/dmi/id/board_vendor", "LENOVO\n"},
                      {"sys/class/dmi/id/board_name", "21CB\n"}}),
       "32 GB DDR4-2933 (2 sticks, dual channel), rated 3200", "",
       "SMBIOS table unreadable; using sysfs DMI strings, udev memory records and procfs only"},
      {"memory blocks without a DMI table", with(kSystem, blocks), "32 GB", "",
       "degraded: SMBIOS unavailable; board and RAM type not reported"},
      {"without memory blocks the kernel's total", kSystem, "31 GB", "",
       "degraded: SMBIOS unavailable; board and RAM type not reported"},
      {"the frequency driver's maximum clock",
       with(kSystem, {{"sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4800000\n"},
                      {"sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "5200000\n"}}),
       "31 GB", "5200 MHz max", "degraded: SMBIOS unavailable; board and RAM type not reported"},
  };
  for (const Case& c : cases) {
    FixtureRoot root(c.files);
    MachineFacts f = collect_machine_facts("Test GPU", root.path(), milliseconds(1));
    EXPECT_EQ(memory_summary(f), c.memory) << c.name;
    EXPECT_EQ(clock_summary(f.cpu_max_mhz, f.cpu_boot_mhz), c.clocks) << c.name;
    EXPECT_EQ(f.context_note, c.note) << c.name;
  }
}

TEST(CollectMachineFacts, DmiTableGivesBoardBiosClocksAndMemory) {
  // The table's clocks win over the frequency driver's.
  FixtureRoot root(with(kSystem, {{"sys/firmware/dmi/tables/DMI",
                                   std::string(reinterpret_cast<const char*>(desktop_table().data()),
                                               desktop_table().size())},
                                  {"sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4000000\n"}}));
  MachineFacts f = collect_machine_facts("Test GPU", root.path(), milliseconds(1));
  EXPECT_EQ(f.board, "ACME X570 PRO");
  EXPECT_EQ(f.board_model, "ACME X570 PRO");
  EXPECT_EQ(f.board_vendor, "ACME");
  EXPECT_EQ(f.bios, "1.2 (01/02/2024)");
  EXPECT_EQ(clock_summary(f.cpu_max_mhz, f.cpu_boot_mhz), "3600 MHz at boot, 5000 MHz max");
  // 6000 over the rated 4800 is a factor of 1.25, printed as the +25% profile. A configured speed
  // below the rated one gets no such suffix, as in the DDR4-2933 case above.
  EXPECT_EQ(memory_summary(f), "32 GB DDR5-6000 (2 sticks, dual channel), rated 4800 (+25% profile)");
  // The tree has no power supply entry, so the source is unknown and not assumed to be mains.
  EXPECT_EQ(f.power_source, "unknown");
}

TEST(CollectMachineFacts, BareRoot) {
  // In an empty tree the readers find no files and must fall back without failing. Texts become
  // empty or a fixed default and the memory becomes 0, but the disk size is at least 1.
  FixtureRoot bare;
  MachineFacts f = collect_machine_facts("", bare.path(), milliseconds(1));
  EXPECT_EQ(f.chip, "Unknown CPU");
  EXPECT_EQ(f.os, "Linux");
  EXPECT_EQ(f.os_version, "");
  EXPECT_EQ(f.ram_gb, 0u);
  EXPECT_EQ(f.power_source, "unknown");
  EXPECT_EQ(f.power_plan, "");
  EXPECT_EQ(f.context_note, kNoSmbios);
  EXPECT_FALSE(f.wmi_capture_available);
  EXPECT_GE(f.disk_gb, 1u);
}

SystemFacts system_facts() {
  SystemFacts s;
  s.chip = "CPU";
  s.os_version = "Debian GNU/Linux 12";
  s.total_cores = 8;
  s.memory_bytes = 32599160ull * 1024;  // 31.09 GiB
  s.system_disk_gb = 1000;
  return s;
}

// Describes a machine whose table could be read: source keeps its default, and the ContextNote
// test sets SystemCopies itself for the other case.
Smbios smbios_with(Firmware f, std::optional<RamInfo> ram = std::nullopt) {
  Smbios s;
  s.firmware = std::move(f);
  s.ram = std::move(ram);
  return s;
}

WmiCapture capture_with(std::vector<RawMemory> memory, std::string maker = "", std::string product = "") {
  WmiCapture c;
  c.board_manufacturer = std::move(maker);
  c.board_product = std::move(product);
  c.memory = std::move(memory);
  // Keeps the flag in step with the contents: a module or a board text makes the capture
  // available, and nothing at all leaves it unavailable.
  c.available = !c.memory.empty() || !c.board_manufacturer.empty() || !c.board_product.empty();
  return c;
}

TEST(MergeMachineFacts, BoardAndBios) {
  const WmiCapture capture = capture_with({}, "Capture Maker", "Capture Board");
  MachineFacts f = merge_machine_facts(std::nullopt, system_facts(), capture, "GPU");
  EXPECT_EQ(f.board, "Capture Maker Capture Board");  // without SMBIOS the capture alone
  EXPECT_EQ(f.context_note, kNoSmbios);               // even though the capture worked
  EXPECT_TRUE(f.wmi_capture_available);

  f = merge_machine_facts(smbios_with({.board_vendor = "ACME", .board_name = "X570 PRO"}), system_facts(), capture,
                          "GPU");
  EXPECT_EQ(f.board, "ACME X570 PRO");
  EXPECT_EQ(f.context_note, "");

  // The board name already begins with the vendor, compared without regard to case, so the vendor
  // is not put in front a second time. board_vendor still holds it.
  f = merge_machine_facts(smbios_with({.board_vendor = "ACME", .board_name = "acme X570"}), system_facts(), capture,
                          "GPU");
  EXPECT_EQ(f.board, "acme X570");
  EXPECT_EQ(f.board_vendor, "ACME");

  // A blank SMBIOS text counts as missing; the capture fills it.
  f = merge_machine_facts(smbios_with({.board_vendor = " ", .board_name = "B650"}), system_facts(), capture, "GPU");
  // Filling works per field: the maker comes from the capture and the name from SMBIOS, so one
  // board text can mix both sources.
  EXPECT_EQ(f.board, "Capture Maker B650");

  struct BiosCase {
    const char *version, *date, *text;
  };
  // Version and date are trimmed; the date goes in brackets after a version and stands alone
  // without one. The vendor AMI is set in each case but never shows in the text.
  for (const BiosCase& c : {BiosCase{"F12", "", "F12"}, BiosCase{"", "2024-01-02", "2024-01-02"},
                            BiosCase{" F12 ", " 2024-01-02 ", "F12 (2024-01-02)"}, BiosCase{"", "", ""}}) {
    f = merge_machine_facts(smbios_with({.bios_vendor = "AMI", .bios_version = c.version, .bios_date = c.date}),
                            system_facts(), capture, "GPU");
    EXPECT_EQ(f.bios, c.text);
  }
}

TEST(MergeMachineFacts, ContextNote) {
  WmiCapture failed;
  // The error text is trimmed before it goes into the brackets; an empty error, as in the next
  // check, leaves the brackets out.
  failed.error = " PowerShell WMI query exited with exit code: 1 ";
  const Smbios table = smbios_with({.bios_version = "1.0"});
  EXPECT_EQ(merge_machine_facts(table, system_facts(), failed, "").context_note,
            "sysfs hardware capture unavailable (PowerShell WMI query exited with exit code: 1); using SMBIOS and "
            "procfs only");
  EXPECT_EQ(merge_machine_facts(table, system_facts(), WmiCapture{}, "").context_note,
            "sysfs hardware capture unavailable; using SMBIOS and procfs only");
  // Without the table the note names the copies that stood in, and never SMBIOS.
  struct Case {
    const char* name;
    bool strings, ram, capture;
    const char* note;
  };
  // The note says degraded where the RAM type is not known: strings alone bring no memory data,
  // while memory records alone are enough to drop the word. An unavailable capture adds its own
  // part and does not degrade the note by itself.
  const Case cases[] = {
      {"strings and memory records", true, true, true,
       "SMBIOS table unreadable; using sysfs DMI strings, udev memory records and procfs only"},
      {"strings alone", true, false, true,
       "degraded: SMBIOS table unreadable, RAM type not reported; using sysfs DMI strings and procfs only"},
      {"memory records alone", false, true, false,
       "SMBIOS table unreadable; sysfs hardware capture unavailable; using udev memory records and procfs only"},
  };
  for (const Case& c : cases) {
    Smbios copies;
    // SystemCopies marks data that did not come from the table itself; without it the note would
    // be worded as if the table had been read.
    copies.source = SmbiosSource::SystemCopies;
    if (c.strings) copies.firmware.system_vendor = "QEMU";
    if (c.ram) copies.ram = RamInfo{"DDR4", 3200, 3200, 2, 2, 32};
    const WmiCapture capture = c.capture ? capture_with({}, "ACME") : WmiCapture{};
    EXPECT_EQ(merge_machine_facts(copies, system_facts(), capture, "").context_note, c.note) << c.name;
  }
}

TEST(MergeMachineFacts, MemoryPriorities) {
  // Three modules of 8 GiB that differ in what they reveal: ddr4 has a type code with a name and a
  // configured speed, untyped has code 0, which is skipped as not given, and unnamed has code 1,
  // which counts as given but yields no name.
  const RawMemory ddr4{.Capacity = 8ull << 30, .Speed = 3200, .ConfiguredClockSpeed = 2933, .SMBIOSMemoryType = 0x1A};
  const RawMemory untyped{.Capacity = 8ull << 30, .Speed = 3600, .ConfiguredClockSpeed = 0, .SMBIOSMemoryType = 0};
  const RawMemory unnamed{.Capacity = 8ull << 30, .Speed = 2400, .ConfiguredClockSpeed = 0, .SMBIOSMemoryType = 0x01};

  // SMBIOS first.
  MachineFacts f = merge_machine_facts(smbios_with({}, RamInfo{"DDR5", 4800, 6000, 2, 2, 32}), system_facts(),
                                       capture_with({ddr4}), "");
  EXPECT_EQ(memory_summary(f), "32 GB DDR5-6000 (2 sticks, dual channel), rated 4800 (+25% profile)");

  // SMBIOS rated 4800 without a configured speed takes the capture's
  // configured speed, not its own rated speed.
  f = merge_machine_facts(smbios_with({}, RamInfo{"DDR5", 4800, 0, 2, 2, 32}), system_facts(), capture_with({ddr4}),
                          "");
  EXPECT_EQ(f.ram_speed_mtps, 4800u);
  EXPECT_EQ(f.ram_configured_mtps, 2933u);

  // Without SMBIOS memory: the system's total, the capture's modules.
  f = merge_machine_facts(std::nullopt, system_facts(), capture_with({untyped, ddr4}), "");
  // The two modules add up to 16 GiB, so 31 shows that the system's total was used.
  EXPECT_EQ(f.ram_gb, 31u);
  EXPECT_EQ(f.ram_type, "DDR4");  // the first module with a type code
  EXPECT_EQ(f.ram_sticks, 2u);
  // The two speeds are picked separately: rated 3600 comes from untyped, configured 2933 from
  // ddr4, because untyped has none.
  EXPECT_EQ(f.ram_speed_mtps, 3600u);
  EXPECT_EQ(f.ram_configured_mtps, 2933u);
  EXPECT_EQ(f.ram_channels, 0u);  // never from the capture's locators

  // A first typed module whose code has no name leaves the type empty.
  f = merge_machine_facts(std::nullopt, system_facts(), capture_with({unnamed, ddr4}), "");
  EXPECT_EQ(f.ram_type, "");
  // No configured speed anywhere: the largest rated speed.
  f = merge_machine_facts(std::nullopt, system_facts(), capture_with({untyped}), "");
  EXPECT_EQ(f.ram_configured_mtps, 3600u);

  // Without the system's total: the modules' capacities, rounded.
  SystemFacts no_total = system_facts();
  no_total.memory_bytes = 0;
  RawMemory half = ddr4;
  half.Capacity = (3ull << 30) / 2;  // 1.5 GiB rounds to 2
  f = merge_machine_facts(std::nullopt, no_total, capture_with({half}), "");
  EXPECT_EQ(f.ram_gb, 2u);
  f = merge_machine_facts(std::nullopt, no_total, WmiCapture{}, "");
  EXPECT_EQ(f.ram_gb, 0u);
  EXPECT_EQ(memory_summary(f), "0 GB");
}

TEST(MergeMachineFacts, DiskAndDrive) {
  WmiCapture capture;
  capture.disk_model = "Capture Disk";
  capture.disk_gb = 512;
  SystemFacts s = system_facts();
  s.drive_product_id = "Samsung SSD 990 PRO";
  MachineFacts f = merge_machine_facts(std::nullopt, s, capture, "");
  EXPECT_EQ(f.ssd_model, "Samsung SSD 990 PRO");
  EXPECT_EQ(f.disk_gb, 1000u);
  s.drive_product_id.clear();
  // 1 is also what read_system_disk_gb returns when it finds no disk, so the capture's 512 is
  // taken instead. With 0 in the capture the 1 stays, and the size does not fall to 0.
  s.system_disk_gb = 1;
  f = merge_machine_facts(std::nullopt, s, capture, "");
  EXPECT_EQ(f.ssd_model, "Capture Disk");
  EXPECT_EQ(f.disk_gb, 512u);
  capture.disk_gb = 0;
  EXPECT_EQ(merge_machine_facts(std::nullopt, s, capture, "").disk_gb, 1u);
  s.chip = "  ";
  EXPECT_EQ(merge_machine_facts(std::nullopt, s, capture, "").chip, "Unknown CPU");
}

TEST(DriveProductId, FirstFourWholeDisksInNameOrder) {
  std::map<std::string, std::string> files;
  // The eight loop devices sort before nvme0n1 and sda. If they counted as disks, they would use
  // up the four places and no model would be found.
  for (int i = 0; i < 8; ++i) files["sys/block/loop" + std::to_string(i) + "/dev"] = "7:0\n";
  files["sys/block/sda/device/model"] = "WDC WD5000  \n";
  files["sys/block/nvme0n1/device/model"] = "  Samsung SSD 980 PRO 1TB     \n";
  files["sys/block/sr0/device/model"] = "DVD-RW\n";
  FixtureRoot root(files);
  EXPECT_EQ(read_drive_product_id(root.path()), "Samsung SSD 980 PRO 1TB");  // loop devices are not disks

  // A model on the fifth disk is not looked at.
  FixtureRoot five({{"sys/block/sda/device/x", ""},
                    {"sys/block/sdb/device/x", ""},
                    {"sys/block/sdc/device/model", " \n"},
                    {"sys/block/sdd/device/x", ""},
                    {"sys/block/sde/device/model", "Fifth\n"}});
  // sdc is looked at, but its model is blank, so the search goes on and ends at sdd. The x files
  // just create the device directories.
  EXPECT_EQ(read_drive_product_id(five.path()), "");
  FixtureRoot none;
  EXPECT_EQ(read_drive_product_id(none.path()), "");
}

TEST(SystemDiskGb, TheWholeDiskHoldingTheRoot) {
  // A 100 GB root partition on a 1 TB disk, next to a 2 TB data disk.
  const std::map<std::string, std::string> machine = {
      {"proc/self/mountinfo",
       "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
       "40 22 8:1 / /data rw,relatime shared:2 - ext4 /dev/sda1 rw\n"},
      {"sys/block/nvme0n1/dev", "259:0\n"},
      {"sys/block/nvme0n1/size", "1953125000\n"},
      {"sys/block/nvme0n1/device/model", "Samsung SSD 980 PRO 1TB\n"},
      {"sys/block/nvme0n1/nvme0n1p2/dev", "259:2\n"},
      {"sys/block/nvme0n1/nvme0n1p2/partition", "2\n"},
      {"sys/block/nvme0n1/nvme0n1p2/size", "195312500\n"},
      {"sys/block/sda/dev", "8:0\n"},
      {"sys/block/sda/size", "3906250000\n"},
      {"sys/block/sda/device/model", "WDC WD20\n"},
  };
  FixtureRoot root(machine);
  // Root is device 259:2, the partition nvme0n1p2. Its own 195312500 sectors would give 100 GB;
  // the disk around it has 1953125000 sectors of 512 bytes, exactly 1000 GB.
  EXPECT_EQ(read_system_disk_gb(root.path()), 1000u);

  // A root that is no disk's (overlay): the largest disk stands in.
  std::map<std::string, std::string> overlay = machine;
  overlay["proc/self/mountinfo"] = "22 1 0:31 / / rw - overlay overlay rw,lowerdir=/l\n";
  FixtureRoot container(overlay);
  // Device 0:31 matches no block device, so sda is chosen as the larger of the two: 3906250000
  // sectors are 2000 GB.
  EXPECT_EQ(read_system_disk_gb(container.path()), 2000u);

  FixtureRoot none;
  EXPECT_EQ(read_system_disk_gb(none.path()), 1u);
  // The real root depends on the machine running the test, so only the lower bound can be checked.
  EXPECT_GE(read_system_disk_gb("/"), 1u);
}

}  // namespace
}  // namespace hv
