#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "facts/hardware_capture.h"
#include "facts/machine_facts.h"
#include "facts/smbios.h"

namespace hv {

inline constexpr std::chrono::milliseconds kLoadSample{200};

struct PowerContext {
  std::string plan;
  std::string source;  // "ac", "battery" or "unknown"
  uint32_t load_percent = 0;
};

// The plan's display name: a known plan identifier gives its name, any other
// text itself, trimmed and lower-cased.
std::string power_plan_name(std::string_view text);

// Plan, power source and the whole-system load over `load_sample`.
PowerContext read_power_context(const std::filesystem::path& root = "/",
                                std::chrono::milliseconds load_sample = kLoadSample);

// The model of the first of the first four whole disks that reports one.
std::string read_drive_product_id(const std::filesystem::path& root = "/");

// Nominal size of the whole disk holding the system, in decimal GB; 1 when unknown.
uint64_t read_system_disk_gb(const std::filesystem::path& root = "/");

// What the operating system itself tells, the middle source of the merge.
struct SystemFacts {
  std::string chip;  // empty when no processor is listed
  std::string os_version;
  uint64_t total_cores = 1;
  uint64_t memory_bytes = 0;  // installed memory; 0 when unknown
  uint32_t cpu_max_mhz = 0;   // the frequency driver's highest maximum; 0 without one
  std::string drive_product_id;
  uint64_t system_disk_gb = 1;
  PowerContext power;
};

SystemFacts read_system_facts(const std::filesystem::path& root = "/",
                              std::chrono::milliseconds load_sample = kLoadSample);

// The three sources merged in priority order: SMBIOS, the system, the
// hardware capture.
MachineFacts merge_machine_facts(const std::optional<Smbios>& smbios, const SystemFacts& system,
                                 const WmiCapture& capture, const std::string& gpu_name);

// Never fails: a source that cannot be read leaves its fields empty or zero
// and the context note says which source was missing.
MachineFacts collect_machine_facts(const std::string& gpu_name, const std::filesystem::path& root = "/",
                                   std::chrono::milliseconds load_sample = kLoadSample);

}  // namespace hv
