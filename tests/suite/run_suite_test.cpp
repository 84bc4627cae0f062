#include "suite/run_suite.h"

#include <gtest/gtest.h>

#include "platform/system.h"
#include "suite/preflight.h"
#include "facts/smbios_tables.h"
#include "support/fixture_root.h"
#include "support/small_suite_config.h"

namespace hv {
namespace {

using hv::testing::FixtureRoot;

SuiteConfig small_config(const std::filesystem::path& root) { return hv::testing::small_suite_config(root); }

TEST(RunSuite, EveryRunTaskFinishesExactlyOnce) {
  std::vector<ProgressEvent> events;
  ProgressReporter reporter([&](const ProgressEvent& e) { events.push_back(e); });
  RunSeed seed = local_seed();
  RunReport report = run_suite(seed, reporter, false, small_config("/"));

  std::array<int, kTaskCount> finished{};
  for (const auto& e : events) {
    if (e.kind == ProgressEvent::Kind::Finished) ++finished[task_index(e.task)];
  }
  for (size_t i = 0; i < kRunTaskCount; ++i) EXPECT_EQ(finished[i], 1) << task_label(task_from_index(i));
  EXPECT_EQ(finished[task_index(TaskId::Upload)], 0);
  // The CPU, RAM and extended tasks ran for real.
  for (TaskId t : {TaskId::CpuSingle, TaskId::CpuAll, TaskId::Ram, TaskId::CpuSustained, TaskId::MemoryLadder,
                   TaskId::CpuPack, TaskId::Inference, TaskId::CacheSweep}) {
    for (const auto& e : events) {
      if (e.kind == ProgressEvent::Kind::Finished && e.task == t) {
        EXPECT_NE(e.detail, "did not run") << task_label(t);
      }
    }
  }
  EXPECT_GT(report.cpu.single_rate, 0.0);
  EXPECT_EQ(report.cpu.workers, platform::processor_count());
  EXPECT_EQ(report.memory.checksum, 0x9E3779B97F4A7C15ull);
  EXPECT_EQ(report.expanded.memory.read, report.memory.read.sustained);
  EXPECT_EQ(report.expanded.kernel_stats[2].first, "cpuMultiSustained");
  EXPECT_GT(report.expanded.kernel_stats[2].second.median, 0.0);
  EXPECT_EQ(report.expanded.output_hashes[10].second.size(), 64u);

  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].kind, ProgressEvent::Kind::Started);
  EXPECT_EQ(events[0].task, TaskId::Preflight);
  EXPECT_EQ(report.seed.seed, seed.seed);
  EXPECT_EQ(report.seed.id, seed.id);
  EXPECT_EQ(report.preflight.thermal_state, "unavailable");
  EXPECT_FALSE(report.preflight.low_power_mode);
  EXPECT_GE(report.seconds, 0.0);
}

TEST(Preflight, FixtureMachine) {
  FixtureRoot root({
      {"proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\n"},
      {"sys/class/dmi/id/sys_vendor", "QEMU\n"},
      {"sys/class/power_supply/AC/type", "Mains\n"},
      {"sys/class/power_supply/AC/online", "1\n"},
  });
  Preflight p = run_preflight(small_config(root.path()));
  // The counters never move in a fixture, so no load is seen.
  EXPECT_EQ(p.background_cpu_percent, 0u);
  EXPECT_TRUE(p.vm_detected);
  EXPECT_TRUE(p.firmware_virtualization);
  EXPECT_EQ(p.power_source, "ac");
  // The fixture lies in the temporary folder, which has room for it.
  EXPECT_GT(p.free_disk_gb, 0u);
  EXPECT_TRUE(p.disk_space_ok);
  EXPECT_EQ(p.thermal_state, "unavailable");
  EXPECT_FALSE(p.low_power_mode);
}

TEST(Preflight, DetailLine) {
  struct Case {
    uint32_t busy_percent;
    uint64_t free_gb;
    bool vm;
    const char* expected;
  } cases[] = {
      {2, 812, false, "2% busy, 812 GB free disk"},
      {0, 0, true, "0% busy, 0 GB free disk, VM detected"},
      {100, 18446744073, false, "100% busy, 18446744073 GB free disk"},
  };
  for (const Case& c : cases) {
    Preflight p;
    p.background_cpu_percent = c.busy_percent;
    p.free_disk_gb = c.free_gb;
    p.vm_detected = c.vm;
    EXPECT_EQ(preflight_detail(p), c.expected);
  }
}

TEST(Preflight, VmCheckReadsTheSmbiosTable) {
  using namespace hv::testing;
  auto table_text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  FixtureRoot vm({{"sys/firmware/dmi/tables/DMI",
                   table_text(concat({bios("Phoenix Technologies LTD", "6.00", "11/12/2020"),
                                      system_info("VMware, Inc.", "VMware7,1"), end_of_table()}))},
                  // The table wins over the world-readable strings.
                  {"sys/class/dmi/id/sys_vendor", "ACME\n"}});
  EXPECT_TRUE(run_preflight(small_config(vm.path())).vm_detected);
  FixtureRoot desktop({{"sys/firmware/dmi/tables/DMI", table_text(desktop_table())},
                       {"sys/class/dmi/id/sys_vendor", "QEMU\n"}});
  EXPECT_FALSE(run_preflight(small_config(desktop.path())).vm_detected);
}

TEST(Preflight, VmMarkers) {
  struct Case {
    platform::FirmwareStrings f;
    bool vm;
  };
  const Case cases[] = {
      {{.system_vendor = "VMware, Inc."}, true},
      {{.system_name = "VirtualBox"}, true},
      {{.system_vendor = "Microsoft Corporation", .system_name = "Virtual Machine"}, true},
      {{.bios_vendor = "Xen"}, true},
      {{.board_vendor = "innotek GmbH"}, true},
      {{.system_name = "KVM"}, true},
      {{.bios_vendor = "American Megatrends Inc.", .board_vendor = "ASUSTeK", .board_name = "PRIME X570-PRO"}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(firmware_names_vm(c.f), c.vm);
  // The strings are joined with spaces before the search.
  EXPECT_TRUE(firmware_names_vm({.system_vendor = "virtual", .system_name = "machine"}));
}

}  // namespace
}  // namespace hv
