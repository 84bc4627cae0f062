#include "facts/collect.h"

#include <gtest/gtest.h>

#include <map>

#include "facts/report_texts.h"
#include "facts/smbios_tables.h"
#include "support/fixture_root.h"

namespace hv {
namespace {

using namespace hv::testing;
using std::chrono::milliseconds;

constexpr const char* kNoSmbios = "degraded: SMBIOS unavailable; board and RAM type not reported";

std::map<std::string, std::string> with(std::map<std::string, std::string> a,
                                        const std::map<std::string, std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

const std::map<std::string, std::string> kSystem = {
    {"proc/cpuinfo", "processor\t: 0\nmodel name\t:  ACME Ryzen 9 7950X 16-Core Processor  \ncpu MHz\t\t: 4500.0\n"},
    {"proc/meminfo", "MemTotal:       32599160 kB\nMemFree:         1000000 kB\n"},
    {"proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\n"},
    {"etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"},
};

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
       "degraded: SMBIOS table unreadable; board and BIOS from sysfs, RAM type not reported"},
      {"desktop on mains",
       with(kSystem, {{"sys/class/power_supply/ACAD/type", "Mains\n"},
                      {"sys/class/power_supply/ACAD/online", "1\n"},
                      {"sys/devices/system/cpu/cpu0/cpufreq/scaling_governor", "performance\n"},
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
       "degraded: SMBIOS table unreadable; board and BIOS from sysfs, RAM type not reported; "
       "sysfs hardware capture unavailable; using SMBIOS and procfs only"},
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

TEST(CollectMachineFacts, DmiTableGivesBoardBiosClocksAndMemory) {
  FixtureRoot root(with(kSystem, {{"sys/firmware/dmi/tables/DMI",
                                   std::string(reinterpret_cast<const char*>(desktop_table().data()),
                                               desktop_table().size())}}));
  MachineFacts f = collect_machine_facts("Test GPU", root.path(), milliseconds(1));
  EXPECT_EQ(f.board, "ACME X570 PRO");
  EXPECT_EQ(f.board_model, "ACME X570 PRO");
  EXPECT_EQ(f.board_vendor, "ACME");
  EXPECT_EQ(f.bios, "1.2 (01/02/2024)");
  EXPECT_EQ(clock_summary(f.cpu_max_mhz, f.cpu_boot_mhz), "3600 MHz at boot, 5000 MHz max");
  EXPECT_EQ(memory_summary(f), "32 GB DDR5-6000 (2 sticks, dual channel), rated 4800 (+25% profile)");
  EXPECT_EQ(f.power_source, "unknown");
}

TEST(CollectMachineFacts, BareRoot) {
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

  f = merge_machine_facts(smbios_with({.board_vendor = "ACME", .board_name = "acme X570"}), system_facts(), capture,
                          "GPU");
  EXPECT_EQ(f.board, "acme X570");
  EXPECT_EQ(f.board_vendor, "ACME");

  // A blank SMBIOS text counts as missing; the capture fills it.
  f = merge_machine_facts(smbios_with({.board_vendor = " ", .board_name = "B650"}), system_facts(), capture, "GPU");
  EXPECT_EQ(f.board, "Capture Maker B650");

  struct BiosCase {
    const char *version, *date, *text;
  };
  for (const BiosCase& c : {BiosCase{"F12", "", "F12"}, BiosCase{"", "2024-01-02", "2024-01-02"},
                            BiosCase{" F12 ", " 2024-01-02 ", "F12 (2024-01-02)"}, BiosCase{"", "", ""}}) {
    f = merge_machine_facts(smbios_with({.bios_vendor = "AMI", .bios_version = c.version, .bios_date = c.date}),
                            system_facts(), capture, "GPU");
    EXPECT_EQ(f.bios, c.text);
  }
}

TEST(MergeMachineFacts, ContextNote) {
  WmiCapture failed;
  failed.error = " PowerShell WMI query exited with exit code: 1 ";
  const Smbios table = smbios_with({.bios_version = "1.0"});
  EXPECT_EQ(merge_machine_facts(table, system_facts(), failed, "").context_note,
            "sysfs hardware capture unavailable (PowerShell WMI query exited with exit code: 1); using SMBIOS and "
            "procfs only");
  EXPECT_EQ(merge_machine_facts(table, system_facts(), WmiCapture{}, "").context_note,
            "sysfs hardware capture unavailable; using SMBIOS and procfs only");
  Smbios strings = table;
  strings.source = SmbiosSource::FirmwareStrings;
  EXPECT_EQ(merge_machine_facts(strings, system_facts(), capture_with({}, "ACME"), "").context_note,
            "degraded: SMBIOS table unreadable; board and BIOS from sysfs, RAM type not reported");
}

TEST(MergeMachineFacts, MemoryPriorities) {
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
  EXPECT_EQ(f.ram_gb, 31u);
  EXPECT_EQ(f.ram_type, "DDR4");  // the first module with a type code
  EXPECT_EQ(f.ram_sticks, 2u);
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
  EXPECT_EQ(read_drive_product_id(five.path()), "");
  FixtureRoot none;
  EXPECT_EQ(read_drive_product_id(none.path()), "");
}

TEST(SystemDiskGb, NominalSizeOfTheRootVolume) {
  EXPECT_GE(read_system_disk_gb("/"), 64u);
  EXPECT_EQ(read_system_disk_gb("/no/such/root/here"), 1u);
}

}  // namespace
}  // namespace hv
