/*
 * Gathers what is known of the machine and merges it into one MachineFacts. collect_machine_facts
 * reads the SMBIOS data, the hardware capture and the operating system's own values, then hands
 * all three to merge_machine_facts, which settles each field separately and so can mix sources
 * within one result. Missing values travel as empty texts or zeros, except the system disk size,
 * where 1 means unknown. The call blocks for the load sample when processor times can be read.
 */
#include "facts/collect.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include "core/text.h"
#include "core/utf8.h"
#include "facts/report_texts.h"
#include "platform/block_devices.h"
#include "platform/cpu_usage.h"
#include "platform/fact_sources.h"
#include "platform/power.h"
#include "platform/sensors.h"
#include "platform/system.h"
#include "platform/system_info.h"

namespace hv {
namespace {

// The short names of the system's copies of the table's facts in the
// context note; only Linux keeps such copies.
constexpr std::string_view kFirmwareStringsSource = "sysfs DMI strings";
constexpr std::string_view kUdevSource = "udev memory records";
constexpr size_t kDrivesProbed = 4;

// Saturates at 0 and at the largest 64-bit value; halves round away from zero.
uint64_t rounded_gib(double bytes) {
  const double gib = std::round(bytes / double(uint64_t{1} << 30));
  // Written as a negated comparison so that NaN gives 0 as well.
  if (!(gib > 0)) return 0;
  // The bound is 2^64 itself, because the largest 64-bit integer has no exact double; converting a
  // double at or above it would be undefined.
  if (gib >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(gib);
}

// An unlisted code gives an empty view, which leaves the memory type unreported.
std::string_view fallback_memory_type_name(uint32_t code) {
  switch (code) {
    case 0x12: return "DDR";
    case 0x13: return "DDR2";
    case 0x14: return "DDR2 FB-DIMM";
    case 0x18: return "DDR3";
    case 0x1A: return "DDR4";
    case 0x1B: return "LPDDR";
    case 0x1C: return "LPDDR2";
    case 0x1D: return "LPDDR3";
    case 0x1E: return "LPDDR4";
    case 0x22: return "DDR5";
    case 0x23: return "LPDDR5";
    default: return {};
  }
}

// With only one of the two texts present it stands alone, without brackets. With neither, the
// result is empty and board_summary leaves the BIOS out.
std::string bios_text(const Firmware& f) {
  const std::string_view version = trim(f.bios_version);
  const std::string_view date = trim(f.bios_date);
  if (!version.empty() && !date.empty()) return fmt::format("{} ({})", version, date);
  return std::string(version.empty() ? date : version);
}

// "a", "a and b", "a, b and c".
std::string join_listing(const std::vector<std::string_view>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// What failed, then the sources the facts actually came from: the note never
// names a source that was not read.
std::string context_note(const std::optional<Smbios>& smbios, const WmiCapture& capture) {
  if (!smbios) return "degraded: SMBIOS unavailable; board and RAM type not reported";
  std::vector<std::string> failures;
  std::vector<std::string_view> sources;
  if (smbios->source == SmbiosSource::Table) {
    sources.push_back("SMBIOS");
  } else {
    // An ordinary user cannot read the table; the system's copies stand in.
    failures.push_back(smbios->ram ? "SMBIOS table unreadable"
                                   : "degraded: SMBIOS table unreadable, RAM type not reported");
    if (has_any_text(smbios->firmware)) sources.push_back(kFirmwareStringsSource);
    if (smbios->ram) sources.push_back(kUdevSource);
  }
  const platform::FactSourceNames& names = platform::fact_source_names();
  if (!capture.available) {
    const std::string_view error = trim(capture.error);
    failures.push_back(error.empty() ? fmt::format("{} hardware capture unavailable", names.capture)
                                     : fmt::format("{} hardware capture unavailable ({})", names.capture, error));
  }
  // No failure means no note: the sources collected above are dropped.
  if (failures.empty()) return {};
  // The system's own values are part of every merge, so they close the list. With the table
  // unreadable but the RAM read from udev, and a working capture without firmware texts, the note
  // is "SMBIOS table unreadable; using udev memory records and ..." with the system's name, then
  // "only".
  sources.push_back(names.system);
  return fmt::format("{}; using {} only", join(failures, "; "), join_listing(sources));
}

}  // namespace

std::string power_plan_name(std::string_view text) {
  const std::string plan = ascii_lower(trim(text));
  struct Known {
    std::string_view id, name;
  };
  // Identifiers here must stay in lower case, because the input is lower-cased before the
  // comparison.
  static constexpr Known kPlans[] = {
      {"8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c", "High performance"},
      {"381b4222-f694-41f0-9685-ff5bb260df2e", "Balanced"},
      {"a1841308-3541-4fab-bc81-f71556f20b4a", "Power saver"},
      {"e9a42b02-d5df-448d-aa00-03f14749eb61", "Ultimate performance"},
  };
  for (const Known& k : kPlans) {
    if (plan == k.id) return std::string(k.name);
  }
  return plan;
}

PowerContext read_power_context(const std::filesystem::path& root, std::chrono::milliseconds load_sample) {
  PowerContext p;
  p.plan = power_plan_name(decode_utf8_lossy(platform::read_power_profile(root)));
  p.source = platform::read_power_source(root);
  // Load is the difference between two readings, so it takes both. If the first fails there is no
  // wait, and if either fails load_percent stays 0.
  if (auto before = platform::read_cpu_times(root)) {
    std::this_thread::sleep_for(load_sample);
    if (auto after = platform::read_cpu_times(root)) {
      const double percent = std::round(platform::usage_percent(*before, *after));
      // The clamp comes before the conversion, since a negative double cannot be converted to an
      // unsigned integer.
      p.load_percent = static_cast<uint32_t>(std::clamp(percent, 0.0, 100.0));
    }
  }
  return p;
}

std::string read_drive_product_id(const std::filesystem::path& root) {
  std::vector<std::string> disks = platform::list_whole_disks(root);
  // Bounds the number of model reads: with six disks, the last two are never asked.
  if (disks.size() > kDrivesProbed) disks.resize(kDrivesProbed);
  for (const std::string& disk : disks) {
    // The decoded text is a temporary and trim gives a view into it, so the copy into a string has
    // to happen within this statement.
    std::string model(trim(decode_utf8_lossy(platform::read_disk_model(root, disk))));
    if (!model.empty()) return model;
  }
  return {};
}

uint64_t read_system_disk_gb(const std::filesystem::path& root) {
  // The whole disk holding "/", not its partition or volume. When that cannot
  // be told (an overlay or network root): the only disk, else the largest.
  uint64_t bytes = 0;
  // Once the system disk is identified its size stands, even when it reads as 0; the other disks
  // are compared only when it is not identified.
  if (auto disk = platform::system_disk(root)) {
    bytes = platform::read_disk_size_bytes(root, *disk);
  } else {
    for (const std::string& disk : platform::list_whole_disks(root)) {
      bytes = std::max(bytes, platform::read_disk_size_bytes(root, disk));
    }
  }
  // nominal_disk_gb gives at least 64, so 1 cannot be mistaken for a real size. The zero test has
  // to come first, because that function would turn 0 bytes into 64.
  return bytes == 0 ? 1 : nominal_disk_gb(bytes);
}

SystemFacts read_system_facts(const std::filesystem::path& root, std::chrono::milliseconds load_sample) {
  SystemFacts s;
  s.total_cores = std::max(1u, platform::processor_count());
  s.chip = decode_utf8_lossy(platform::read_processor_brand(root));
  s.os_version = decode_utf8_lossy(platform::read_os_version(root));
  s.memory_bytes = platform::read_total_memory_bytes(root).value_or(0);
  s.cpu_max_mhz = platform::max_processor_clock_mhz(root);
  s.drive_product_id = read_drive_product_id(root);
  s.system_disk_gb = read_system_disk_gb(root);
  // Waits for load_sample between its two processor readings, so this call sets the running time
  // of the function.
  s.power = read_power_context(root, load_sample);
  return s;
}

MachineFacts merge_machine_facts(const std::optional<Smbios>& smbios, const SystemFacts& system,
                                 const WmiCapture& capture, const std::string& gpu_name) {
  MachineFacts f;
  // Empty records stand in for missing SMBIOS data, so the tests below need only look for empty
  // texts and zeros.
  const Firmware firmware = smbios ? smbios->firmware : Firmware{};
  const RamInfo ram = smbios && smbios->ram ? *smbios->ram : RamInfo{};

  f.total_cores = std::max<uint64_t>(system.total_cores, 1);

  std::string maker(trim(firmware.board_vendor));
  // Maker and model fall back separately: the maker may come from SMBIOS and the model from the
  // capture.
  if (maker.empty()) maker = capture.board_manufacturer;
  std::string model(trim(firmware.board_name));
  if (model.empty()) model = capture.board_product;
  f.board_vendor = maker;
  f.board = join_vendor_model(maker, model);
  f.board_model = f.board;

  f.ssd_model = !system.drive_product_id.empty() ? system.drive_product_id : capture.disk_model;
  // 1 is the system's mark for unknown, so only 2 and above count as a size. The capture marks
  // unknown with 0; when both are unknown the result is 1.
  if (system.system_disk_gb >= 2) {
    f.disk_gb = system.system_disk_gb;
  } else {
    f.disk_gb = capture.disk_gb != 0 ? capture.disk_gb : system.system_disk_gb;
  }

  f.bios = bios_text(firmware);
  f.cpu_max_mhz = firmware.cpu_max_mhz != 0 ? firmware.cpu_max_mhz : system.cpu_max_mhz;
  f.cpu_boot_mhz = firmware.cpu_boot_mhz;

  f.chip = std::string(trim(system.chip));
  if (f.chip.empty()) f.chip = "Unknown CPU";
  f.os = std::string(platform::fact_source_names().os);
  f.os_version = system.os_version;

  // The first nonzero size wins: the SMBIOS capacity, the system's total, then the sum of the
  // captured modules. A system total under half a GiB rounds to 0 and also moves on to the
  // modules. Two modules of 8589934592 bytes each sum to 17179869184, which gives 16.
  if (ram.capacity_gb != 0) {
    f.ram_gb = ram.capacity_gb;
  } else if (uint64_t gb = rounded_gib(double(system.memory_bytes)); gb != 0) {
    f.ram_gb = gb;
  } else {
    double module_bytes = 0;
    // Summed as doubles, so large capacities cannot wrap around; rounded_gib saturates the result.
    for (const RawMemory& m : capture.memory) module_bytes += double(m.Capacity);
    f.ram_gb = rounded_gib(module_bytes);
  }

  f.ram_type = std::string(trim(ram.kind));
  if (f.ram_type.empty()) {
    // The first module with a nonzero code decides. If that code is not in the table the type
    // stays empty, and later modules are not tried.
    auto typed = std::find_if(capture.memory.begin(), capture.memory.end(),
                              [](const RawMemory& m) { return m.SMBIOSMemoryType != 0; });
    if (typed != capture.memory.end()) f.ram_type = std::string(fallback_memory_type_name(typed->SMBIOSMemoryType));
  }

  uint32_t capture_speed = 0, capture_configured = 0;
  // With mixed modules the highest value of each speed is kept, and the two may come from
  // different modules.
  for (const RawMemory& m : capture.memory) {
    capture_speed = std::max(capture_speed, m.Speed);
    capture_configured = std::max(capture_configured, m.ConfiguredClockSpeed);
  }
  f.ram_sticks = ram.modules != 0 ? ram.modules : static_cast<uint32_t>(capture.memory.size());
  f.ram_speed_mtps = ram.speed_mtps != 0 ? ram.speed_mtps : capture_speed;
  if (ram.configured_mtps != 0) {
    f.ram_configured_mtps = ram.configured_mtps;
  } else {
    // The captured rated speed stands in for a missing configured one. If that is 0 too the field
    // stays 0, and effective_mtps falls back to the rated speed when the texts are written.
    f.ram_configured_mtps = capture_configured != 0 ? capture_configured : capture_speed;
  }
  f.ram_channels = ram.channels;

  f.power_plan = system.power.plan;
  f.power_source = system.power.source;
  f.load_percent = system.power.load_percent;
  f.gpu_name = gpu_name;
  f.perf_cores = 0;
  f.eff_cores = 0;
  f.context_note = context_note(smbios, capture);
  f.wmi_capture_available = capture.available;
  return f;
}

MachineFacts collect_machine_facts(const std::string& gpu_name, const std::filesystem::path& root,
                                   std::chrono::milliseconds load_sample) {
  // Both hardware sources are read before the system facts, so their work is over when the load
  // sample begins.
  const std::optional<Smbios> smbios = read_smbios(root);
  const WmiCapture capture = capture_wmi(root);
  const SystemFacts system = read_system_facts(root, load_sample);
  return merge_machine_facts(smbios, system, capture, gpu_name);
}

}  // namespace hv
