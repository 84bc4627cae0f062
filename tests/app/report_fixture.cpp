#include "report_fixture.h"

#include <fmt/format.h>

#include "core/fps_scenes.h"

namespace hv::testing {

MachineFacts sample_facts() {
  MachineFacts f;
  f.chip = "AMD Ryzen 9 7950X 16-Core Processor";
  f.os = "Linux";
  f.os_version = "Debian GNU/Linux 12";
  f.total_cores = 32;
  f.board = "ASUSTeK ROG STRIX X670E-E";
  f.board_vendor = "ASUSTeK";
  // Copied from board, so board has to be assigned first.
  f.board_model = f.board;
  f.bios = "1602 (01/31/2024)";
  f.cpu_max_mhz = 5850;
  f.cpu_boot_mhz = 4500;
  f.ram_gb = 64;
  f.ram_type = "DDR5";
  f.ram_speed_mtps = 4800;
  f.ram_configured_mtps = 6000;
  f.ram_sticks = 2;
  f.ram_channels = 2;
  f.power_plan = "performance";
  f.power_source = "ac";
  f.load_percent = 2;
  f.ssd_model = "Samsung SSD 990 PRO 2TB";
  f.disk_gb = 2000;
  f.gpu_name = "AMD Radeon RX 7900 XTX";
  f.wmi_capture_available = true;
  return f;
}

RunReport bare_report() {
  RunReport r;
  // The derived figures agree with the samples: each rate is the middle sample, the speedup is
  // 1024.0 / 51.2 = 20, and the single spread is (52.0 - 50.1) / 51.2, about 3.7 percent. Keep
  // them in step when editing.
  r.cpu = {.work_units = 2048000, .blocks = 2000, .single_best = 0.4, .single_rate = 51.2, .workers = 32,
           .multi_elapsed = 0.8, .multi_rate = 1024.0, .speedup = 20.0,
           .single_samples = {52.0, 51.2, 50.1}, .multi_samples = {1020.0, 1024.0, 1030.5},
           .single_spread_percent = 3.7, .multi_spread_percent = 1.0};
  // The checksum is above the signed 64-bit maximum and is not exactly representable as a double,
  // so only unsigned 64-bit handling keeps every digit.
  r.memory = {.bytes = 268435456, .read = {60.25, 62.5, 0.04}, .write = {40.0, 41.0, 0.03},
              .copy = {55.5, 57.0, 0.05}, .checksum = 12345678901234567890ull};
  r.seconds = 287.25;
  r.preflight = {.background_cpu_percent = 2, .free_disk_gb = 812, .disk_space_ok = true, .power_source = "ac",
                 .thermal_state = "unavailable"};
  r.expanded.memory = {.read = 60.25, .write = 40.0, .copy = 55.5,
                       .latency = {{32768, 0.9, "l1"}, {268435456, 85.5, "dram"}},
                       .cache_tiers = {{"l1", 32768, 900.0}},
                       .output_hash = "aa"};
  // The sizes are out of order on purpose-built data: one byte below 1 MiB, exactly 1 MiB, then 4
  // KiB, which exercises both rounding and ordering.
  r.expanded.cache_latency = {.method = "random pointer chase", .points = {{1048575, 4.25}, {1048576, 4.5}, {4096, 0.75}},
                              .output_hash = "cc"};
  r.expanded.llm.llmModel = "Prefill/decode 8B (Q4 weights 4.8 GB, 16 GFLOP/token); decode 70B Q4 (42 GB)";
  r.expanded.llm.llmMethod = "modeled";
  r.expanded.llm.llmFormula = "F";
  r.expanded.llm.llmDecodeUnavailableReason = "";
  r.expanded.llm.llmPrefillUnavailableReason = "no Vulkan compute device was available";
  // Repeats the single-core rate and spread set above.
  r.expanded.kernel_stats = {{"cpuSingle", {51.2, 3.7, 5.1, false}}};
  r.expanded.output_hashes = {{"seedChallenge", "ab"}, {"diskRandom", ""}};
  r.seed = {.id = "qs_00112233445566778899aabbccddeeff",
            .seed = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"};
  return r;
}

RunReport full_report() {
  RunReport r = bare_report();
  DiskResult d;
  d.file_mb = 256;
  d.write = {1800.4, 1900.0, 0.06};
  d.read = {3100.6, 3200.0, 0.02};
  d.read_q1_iops = 15000.5;
  d.write_q1_iops = 40000.0;
  d.read_q32_iops = 400000.0;
  d.write_q32_iops = 350000.0;
  d.mixed70_read30_write_mbs = 900.0;
  d.sequential_write_mbs = 1500.0;
  d.sequential_curve = {{0, 1600.0}, {1, 1400.5}};
  d.unbuffered = true;
  d.random_stat = {15000.5, 4.0, 5.1, {15000.5, 14800.0, 15300.0}};
  d.sequential_stat = {1800.4, 6.0, 3.0, {1800.4}};
  d.random_hash = "r1";
  d.sequential_hash = "s1";
  d.dir = "/tmp";
  r.disk = d;

  GpuResult g;
  g.device = "AMD Radeon RX 7900 XTX";
  g.backend = "Vulkan";
  g.vram_gb = 24;
  g.fp32 = {61000.0, 61500.0, 0.02};
  g.fp16 = {122000.0, 123000.0, 0.01};
  g.matmul = {30000.0, 31000.0, 0.03};
  g.copy = {800.0, 820.0, 0.04};
  g.host_transfer = {25.0, 26.0, 0.01};
  g.texture_fill_gpixs = 450.5;
  g.has_f16 = true;
  r.gpu = g;

  FpsResult f;
  f.device = g.device;
  // Instancing appears at 1080p and at 4K, so a name alone does not identify a scene; find_scene
  // needs the size too.
  f.scenes = {{"Instancing", 612.25, 540.5, 1041, 1920, 1080, "1080p", 2.1, 4500.0, "unknown", 1.5},
              {"Overdraw", 1200.0, 1100.0, 2040, 1920, 1080, "1080p", 1.0, 4500.0, "unknown", 0.5},
              {"Instancing", 300.0, 280.0, 510, 3840, 2160, "4K", 4.0, 4500.0, "unknown", 2.0}};
  f.sustained = FpsScene{"Instancing", 600.0, 550.0, 36000, 1920, 1080, "1080p", 2.0, 4500.0, "unknown", 3.0};
  f.sustained_stability_percent = 97.5;
  // Neither of these scenes has an entry in the list above. The compare table prints the RT
  // Shadows reason in place of its figures.
  f.unavailable_scenes = {{"RT Reflections", 1920, 1080, "1080p", "ray query unavailable"},
                          {"RT Shadows", 2560, 1440, "1440p", "ray query unavailable"}};
  r.fps = f;

  // A reference, so the assignments below change the report directly, unlike the disk, GPU and
  // frame-rate results, which are filled in locally and then copied in.
  LlmEstimate& l = r.expanded.llm;
  l.llmPrefillToks = 625.0;
  l.llmDecodeToks8B = 59.792;
  l.llmPrefillGflops = 10000.0;
  l.llmDecodeBandwidthGBs = 410.0;
  l.llmDecodeBufferBytes = 4000000000ull;
  l.llmDecodePoints = {{1000000000, 400.0, "m"}, {4000000000, 410.0, "m"}};
  // At the 16 GFLOP per token named in bare_report's model text, 10000 / 16 = 625 tokens and 8000
  // / 16 = 500. The first shape matches the headline prefill figures above.
  l.llmPrefillShapes = {{4096, 10000.0, 625.0, "g"}, {512, 8000.0, 500.0, "g"}};
  // bare_report set both reasons; without these resets the report would carry a figure and a
  // reason for its absence together.
  l.llmDecodeUnavailableReason.reset();
  l.llmPrefillUnavailableReason.reset();
  return r;
}

RunReport without_vulkan_report() {
  RunReport r = full_report();
  r.gpu.reset();
  r.fps->scenes.clear();
  r.fps->sustained.reset();
  r.fps->sustained_stability_percent = 0;
  r.fps->unavailable_scenes.clear();
  for (const FpsSceneName& scene : kFpsScenes) {
    for (const FpsResolutionName& size : kFpsResolutions) {
      r.fps->unavailable_scenes.push_back({std::string(scene.name), size.width, size.height, std::string(size.label),
                                           fmt::format("the {}x{} Vulkan render target could not be created",
                                                       size.width, size.height)});
    }
  }
  LlmEstimate& l = r.expanded.llm;
  l.llmPrefillToks.reset();
  l.llmDecodeToks8B.reset();
  l.llmDecodeToks70B.reset();
  l.llmPrefillGflops.reset();
  l.llmDecodeBandwidthGBs.reset();
  l.llmDecodeBufferBytes.reset();
  l.llmPrefillShapes.clear();
  l.llmDecodePoints.clear();
  l.llmPrefillUnavailableReason = "no Vulkan compute device was available";
  return r;
}

MachineFacts without_vulkan_facts() {
  MachineFacts f = sample_facts();
  f.gpu_name = "Unknown GPU";
  return f;
}

RunReport stopped_report(TaskId first_stopped) {
  RunReport r = full_report();
  r.stopped = true;
  r.measured = SectionSet::none();
  for (size_t i = 0; i < kRunTaskCount; ++i) {
    const TaskId t = task_from_index(i);
    if (i >= task_index(first_stopped)) r.stopped_tasks.push_back(t);
  }
  auto stopped = [&](TaskId t) { return task_index(t) >= task_index(first_stopped); };
  // A section is measured when its last task finished.
  for (auto [s, last] : {std::pair{Section::Cpu, TaskId::CpuAll}, {Section::Memory, TaskId::Ram},
                         {Section::Disk, TaskId::DiskSustained}, {Section::Gpu, TaskId::GpuCopy},
                         {Section::Fps, TaskId::FpsSustained}, {Section::Extended, TaskId::CacheSweep},
                         {Section::Llm, TaskId::Llm}}) {
    if (!stopped(last)) r.measured.add(s);
  }
  if (stopped(TaskId::DiskRandom)) {
    r.disk->read_q1_iops = r.disk->write_q1_iops = r.disk->read_q32_iops = r.disk->write_q32_iops = 0;
    r.disk->mixed70_read30_write_mbs = 0;
    r.disk->random_stat = {};
    r.disk->random_hash.clear();
  }
  if (stopped(TaskId::DiskSustained)) {
    r.disk->sequential_write_mbs = 0;
    r.disk->sequential_curve.clear();
    r.disk->sequential_stat = {};
    r.disk->sequential_hash.clear();
  }
  if (stopped(TaskId::DiskBurst)) r.disk.reset();
  if (stopped(TaskId::GpuFp16)) r.gpu->fp16 = {};
  if (stopped(TaskId::GpuMatmul)) r.gpu->matmul = {};
  if (stopped(TaskId::GpuCopy)) {
    r.gpu->copy = r.gpu->host_transfer = {};
    r.gpu->texture_fill_gpixs = 0;
  }
  if (stopped(TaskId::GpuFp32)) r.gpu.reset();
  if (stopped(TaskId::FpsSustained)) r.fps->sustained.reset();
  if (stopped(TaskId::FpsInstancing)) r.fps.reset();
  if (stopped(TaskId::CpuSustained)) {
    const LlmEstimate llm = r.expanded.llm;
    r.expanded = {};
    if (!stopped(TaskId::Llm)) r.expanded.llm = llm;
  }
  if (stopped(TaskId::Llm)) r.expanded.llm = {};
  return r;
}

}  // namespace hv::testing
