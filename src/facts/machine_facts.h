#pragma once
// What the machine is: processor, memory, board, firmware, disk, GPU name and
// the run environment. Assembled once per run before any measurement.

#include <cstdint>
#include <string>

namespace hv {

struct MachineFacts {
  std::string chip;
  std::string os;
  std::string os_version;
  uint64_t total_cores = 1;
  uint32_t perf_cores = 0;
  uint32_t eff_cores = 0;
  std::string board;
  std::string board_vendor;
  std::string board_model;
  std::string bios;
  uint32_t cpu_max_mhz = 0;
  uint32_t cpu_boot_mhz = 0;
  uint64_t ram_gb = 0;
  std::string ram_type;
  uint32_t ram_speed_mtps = 0;
  uint32_t ram_configured_mtps = 0;
  uint32_t ram_sticks = 0;
  uint32_t ram_channels = 0;
  std::string power_plan;
  std::string power_source;
  uint32_t load_percent = 0;
  std::string ssd_model;
  uint64_t disk_gb = 1;  // 1, not 0, when no source knows the size
  std::string gpu_name;
  std::string context_note;
  bool wmi_capture_available = false;
};

}  // namespace hv
