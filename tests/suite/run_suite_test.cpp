#include "suite/run_suite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/system.h"
#include "suite/preflight.h"
#include "facts/smbios_tables.h"
#include "support/fixture_root.h"
#include "support/scoped_env.h"
#include "support/small_suite_config.h"

namespace hv {
namespace {

using hv::testing::FixtureRoot;

SuiteConfig small_config(const std::filesystem::path& root) { return hv::testing::small_suite_config(root); }

TEST(RunSuite, EveryRunTaskFinishesExactlyOnce) {
  std::vector<ProgressEvent> events;
  ProgressReporter reporter([&](const ProgressEvent& e) { events.push_back(e); });
  RunSeed seed = local_seed();
  RunReport report = run_suite(seed, reporter, Presentation::OffScreen, small_config("/"));

  // One zeroed slot for each task, Upload included. The loop below covers only the first
  // kRunTaskCount slots, so Upload gets its own check: a run by itself must not finish it.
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
  // Compared exactly, so both places must hold the same figure and not two separate measurements.
  EXPECT_EQ(report.expanded.memory.read, report.memory.read.sustained);
  // Entries are looked up by position here and below, so inserting or reordering kernels or hashes
  // breaks these checks even when the values are right.
  EXPECT_EQ(report.expanded.kernel_stats[2].first, "cpuMultiSustained");
  EXPECT_GT(report.expanded.kernel_stats[2].second.median, 0.0);
  EXPECT_EQ(report.expanded.output_hashes[10].second.size(), 64u);

  // ASSERT rather than EXPECT, because events[0] on an empty vector would be undefined.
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
  // The fixture's one supply is of type Mains and online, which is what "ac" stands for here.
  EXPECT_EQ(p.power_source, "ac");
  // The fixture lies in the temporary folder, which has room for it.
  EXPECT_GT(p.free_disk_gb, 0u);
  EXPECT_TRUE(p.disk_space_ok);
  EXPECT_EQ(p.thermal_state, "unavailable");
  EXPECT_FALSE(p.low_power_mode);
}

TEST(Preflight, DetailLine) {
  // The last row is the largest whole number of GB a 64-bit byte count can reach:
  // 18446744073709551615 / 10^9 gives 18446744073. It doesn't fit in 32 bits, so the line must be
  // formatted from the full 64-bit value.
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

// The table and the sys_vendor file disagree in both fixtures, once each way: a virtual machine's
// table beside "ACME", then a desktop table beside "QEMU". Following the text file would fail both
// checks.
TEST(Preflight, VmCheckReadsTheSmbiosTable) {
  using namespace hv::testing;
  // Built from iterators so that zero bytes inside the table are kept; a conversion from a C
  // string would end at the first one.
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
  // Fields a row doesn't name keep their defaults, so most rows test one string by itself. The row
  // without strings must not count as a virtual machine.
  struct Case {
    platform::FirmwareStrings f;
    bool vm;
  };
  // "Virtual Machine" is capitalised here and lower case in the check after the loop, so the
  // search has to find both spellings.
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

// Each run task's Finished details, in event order.
struct Finishes {
  // Details are appended on each Finished event, so a task that finishes twice shows up as a count
  // of 2 instead of overwriting its first detail.
  std::array<std::vector<std::string>, kTaskCount> details;
  // Needs at least one Finished event for the task, since back() on an empty vector is undefined.
  // The tests assert count(t) before they call this.
  const std::string& last(TaskId t) const { return details[task_index(t)].back(); }
  size_t count(TaskId t) const { return details[task_index(t)].size(); }
};

SectionSet set_of(std::initializer_list<Section> sections) {
  SectionSet s = SectionSet::none();
  for (Section x : sections) s.add(x);
  return s;
}

TEST(RunSuite, ChosenSectionsSkipTheRestWithoutFailing) {
  // `ran` lists the tasks that must have produced a real result. A chosen task left out of it,
  // such as CpuAll in the second case, may end as "did not run" without failing the test.
  struct Case {
    SectionSet sections;
    std::vector<TaskId> ran;
  };
  const Case cases[] = {
      {set_of({Section::Cpu, Section::Memory}), {TaskId::CpuSingle, TaskId::CpuAll, TaskId::Ram}},
      {set_of({Section::Cpu, Section::Memory, Section::Disk, Section::Extended}),
       {TaskId::CpuSingle, TaskId::Ram, TaskId::DiskBurst, TaskId::DiskSustained, TaskId::CpuSustained,
        TaskId::CacheSweep}},
  };
  for (const Case& c : cases) {
    Finishes f;
    ProgressReporter reporter([&](const ProgressEvent& e) {
      if (e.kind == ProgressEvent::Kind::Finished) f.details[task_index(e.task)].push_back(e.detail);
    });
    const RunReport report =
        run_suite(local_seed(), reporter, Presentation::OffScreen, small_config("/"), c.sections);
    EXPECT_EQ(report.measured, c.sections) << c.sections.names();
    EXPECT_EQ(report.sections, c.sections);
    EXPECT_FALSE(report.stopped);
    // Index 0 is left out: section_of(t) is dereferenced unchecked below, so each task visited
    // here must belong to a section.
    for (size_t i = 1; i < kRunTaskCount; ++i) {
      const TaskId t = task_from_index(i);
      ASSERT_EQ(f.count(t), 1u) << task_label(t);
      if (c.sections.contains(*section_of(t))) {
        EXPECT_NE(f.last(t), "skipped") << task_label(t);
      } else {
        EXPECT_EQ(f.last(t), "skipped") << task_label(t);
        EXPECT_FALSE(detail_reports_failure(f.last(t)));
      }
    }
    for (TaskId t : c.ran) EXPECT_NE(f.last(t), "did not run") << task_label(t);
    EXPECT_GT(report.cpu.single_rate, 0.0);
    EXPECT_EQ(report.disk.has_value(), c.sections.contains(Section::Disk));
    EXPECT_FALSE(report.gpu);
    EXPECT_FALSE(report.fps);
    EXPECT_EQ(report.expanded.cache_latency.points.empty(), !c.sections.contains(Section::Extended));
  }
}

// The processor is sampled at the edges of pre-flight and of each section:
// a part during which other work passed the threshold is named, the rest not.
TEST(RunSuite, NamesThePartsOfTheRunThatOtherWorkShared) {
  struct Case {
    const char* name;
    // Other work per interval between two samples, in sample order: pre-flight,
    // (gap), CPU, (gap), memory, (gap), extended.
    std::vector<double> shares;
    std::vector<SharedProcessor> expected;
  };
  const Case cases[] = {
      {"quiet", {0, 3, 0, 9.9, 0, 10, 0, 0}, {}},
      {"busy at start and during the CPU tests",
       {0, 98, 60, 35, 60, 4, 0, 0},
       {{"preflight", 98}, {"cpu", 35}}},
      {"busy during memory and the extended tests", {0, 0, 0, 0, 0, 50, 0, 12.5}, {{"memory", 50}, {"extended", 12.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuiteConfig config = small_config("/");
    config.sample_processor = hv::testing::scripted_processor(c.shares);
    ProgressReporter reporter(nullptr);
    const RunReport report = run_suite(local_seed(), reporter, Presentation::OffScreen, config,
                                       set_of({Section::Cpu, Section::Memory, Section::Extended}));
    ASSERT_EQ(report.shared_processor.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(report.shared_processor[i].during, c.expected[i].during);
      EXPECT_NEAR(report.shared_processor[i].other_percent, c.expected[i].other_percent, 0.01);
    }
  }
}

// A stop asked for at an event: the run ends at its next boundary, keeps the
// sections before it and the finished tasks of the section it cut short,
// closes the rest "stopped" and leaves no scratch file.
TEST(RunSuite, StopKeepsWhatWasMeasuredAndClosesTheRest) {
  struct Case {
    const char* name;
    std::function<bool(const ProgressEvent&)> stop_at;
    SectionSet measured;
    TaskId first_stopped;
    // The section cut short keeps a record with its finished tasks' figures.
    std::optional<Section> partial;
  };
  auto at = [](ProgressEvent::Kind kind, TaskId task) {
    return [kind, task](const ProgressEvent& e) { return e.kind == kind && e.task == task; };
  };
  const Case cases[] = {
      // Between sections: CPU all cores still runs, the RAM test does not start.
      {"after CPU single", at(ProgressEvent::Kind::Finished, TaskId::CpuSingle), set_of({Section::Cpu}), TaskId::Ram},
      // Between disk tasks: the sustained write never starts; burst and random stay.
      {"after disk random", at(ProgressEvent::Kind::Finished, TaskId::DiskRandom),
       set_of({Section::Cpu, Section::Memory}), TaskId::DiskSustained, Section::Disk},
      // Between two of the random tests, their workers joined: the burst stays.
      {"during disk random", at(ProgressEvent::Kind::Started, TaskId::DiskRandom),
       set_of({Section::Cpu, Section::Memory}), TaskId::DiskRandom, Section::Disk},
      // Between two GPU kernels: FP32 stays, the context is released.
      {"after GPU FP32", at(ProgressEvent::Kind::Finished, TaskId::GpuFp32),
       set_of({Section::Cpu, Section::Memory, Section::Disk}), TaskId::GpuFp16, Section::Gpu},
      // After the first size's last scene: the sustained minute never starts.
      {"before the sustained scene", at(ProgressEvent::Kind::Finished, TaskId::FpsRtShadows),
       set_of({Section::Cpu, Section::Memory, Section::Disk, Section::Gpu}), TaskId::FpsSustained, Section::Fps},
      // At the end of a window of the sustained minute: the scenes stay.
      {"during the sustained scene", at(ProgressEvent::Kind::Step, TaskId::FpsSustained),
       set_of({Section::Cpu, Section::Memory, Section::Disk, Section::Gpu}), TaskId::FpsSustained, Section::Fps},
      // At a scene's step, before its timed passes: the scene contexts are
      // released on the way out, and the scene before it stays.
      {"at the second scene", at(ProgressEvent::Kind::Step, TaskId::FpsOverdraw),
       set_of({Section::Cpu, Section::Memory, Section::Disk, Section::Gpu}), TaskId::FpsOverdraw, Section::Fps},
      {"at the first scene", at(ProgressEvent::Kind::Step, TaskId::FpsInstancing),
       set_of({Section::Cpu, Section::Memory, Section::Disk, Section::Gpu}), TaskId::FpsInstancing},
      // At a sweep point: the extended tasks before it keep their figures.
      {"at a sweep point", at(ProgressEvent::Kind::Step, TaskId::CacheSweep),
       set_of({Section::Cpu, Section::Memory, Section::Disk, Section::Gpu, Section::Fps}), TaskId::CacheSweep,
       Section::Extended},
      // Between two GEMM dispatches: the GEMM's buffers and the section's
      // context are released on the way out, with nothing in flight.
      {"between GEMM dispatches",
       [](const ProgressEvent& e) {
         return e.kind == ProgressEvent::Kind::Step && e.task == TaskId::Llm &&
                e.detail.starts_with("GEMM dispatch 3 ");
       },
       set_of({Section::Cpu, Section::Memory, Section::Disk, Section::Gpu, Section::Fps, Section::Extended}),
       TaskId::Llm},
  };
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("hv-stop-scratch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  hv::testing::ScopedEnv env("HV_SCRATCH_DIR", scratch.string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StopFlag stop{false};
    Finishes f;
    ProgressReporter reporter(
        [&](const ProgressEvent& e) {
          if (e.kind == ProgressEvent::Kind::Finished) f.details[task_index(e.task)].push_back(e.detail);
          if (c.stop_at(e)) stop = true;
        },
        &stop);
    const RunReport report = run_suite(local_seed(), reporter, Presentation::OffScreen, small_config("/"));
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.measured, c.measured) << report.measured.names();
    std::vector<TaskId> stopped;
    for (size_t i = 0; i < kRunTaskCount; ++i) {
      const TaskId t = task_from_index(i);
      ASSERT_GE(f.count(t), 1u) << task_label(t);
      if (i >= task_index(c.first_stopped)) {
        EXPECT_EQ(f.last(t), "stopped") << task_label(t);
        stopped.push_back(t);
      }
      if (i < task_index(c.first_stopped)) {
        EXPECT_NE(f.last(t), "stopped") << task_label(t);
      }
    }
    EXPECT_EQ(report.stopped_tasks, stopped);
    auto kept = [&](Section s) { return c.measured.contains(s) || c.partial == s; };
    EXPECT_GT(report.cpu.single_rate, 0.0);
    EXPECT_EQ(report.disk.has_value(), kept(Section::Disk));
    EXPECT_EQ(report.fps.has_value(), kept(Section::Fps));
    if (c.partial == Section::Disk) {
      EXPECT_GT(report.disk->write.sustained, 0.0);
      EXPECT_GT(report.disk->read.sustained, 0.0);
      EXPECT_EQ(report.disk->sequential_write_mbs, 0.0);
      // The extended summary follows the section, as at the end of a run.
      EXPECT_EQ(report.expanded.disk_extended.read_q1_iops, report.disk->read_q1_iops);
      EXPECT_EQ(report.disk->read_q1_iops > 0, c.first_stopped == TaskId::DiskSustained);
    }
    if (c.partial == Section::Gpu) {
      // FP32 finished, so there is a device.
      ASSERT_TRUE(report.gpu);
      EXPECT_GT(report.gpu->fp32.sustained, 0.0);
      EXPECT_EQ(report.gpu->fp16.sustained, 0.0);
      EXPECT_EQ(report.gpu->matmul.sustained, 0.0);
    }
    if (c.partial == Section::Fps) {
      EXPECT_EQ(report.fps->scenes.size() + report.fps->unavailable_scenes.size(),
                task_index(c.first_stopped) - task_index(TaskId::FpsInstancing));
      EXPECT_FALSE(report.fps->sustained);
    }
    if (c.first_stopped == TaskId::CacheSweep) {
      EXPECT_GT(report.expanded.sustained.cpu_multi, 0.0);
    }
    EXPECT_TRUE(std::filesystem::is_empty(scratch));
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace hv
