/*
 * Gathers the state of the machine before a run: processor load, signs of a virtual machine, free
 * disk space and power source. The load sampling blocks the calling thread for all its intervals,
 * while the VM check searches the firmware strings for known names. The filled record can then be
 * turned into a one-line detail text.
 */
#include "suite/preflight.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>
#include <thread>

#include "core/text.h"
#include "facts/smbios.h"
#include "platform/cpu_usage.h"
#include "platform/power.h"
#include "platform/volumes.h"

namespace hv {
namespace {

// Averages the usage between consecutive readings, so n samples need n + 1 readings. Samples of
// 10, 20, 30, 25 and 16 sum to 101, and 101 / 5 = 20.2 rounds to 20. A failed reading gives 0 for
// the whole figure, even after good samples.
uint32_t background_cpu_percent(const SuiteConfig& config) {
  auto previous = platform::read_cpu_times(config.root);
  if (!previous || config.preflight.load_samples <= 0) return 0;
  double sum = 0;
  for (int i = 0; i < config.preflight.load_samples; ++i) {
    std::this_thread::sleep_for(config.preflight.sample_interval);
    auto now = platform::read_cpu_times(config.root);
    if (!now) return 0;
    sum += platform::usage_percent(*previous, *now);
    // Each interval starts where the last one ended, so the samples don't overlap.
    previous = now;
  }
  const double mean = std::round(sum / config.preflight.load_samples);
  return static_cast<uint32_t>(std::clamp(mean, 0.0, 100.0));
}

// The seven firmware strings of the SMBIOS tables (or of the firmware
// strings the system exposes when the tables cannot be read); empty without.
platform::FirmwareStrings smbios_firmware_strings(const std::filesystem::path& root) {
  const std::optional<Smbios> smbios = read_smbios(root);
  if (!smbios) return {};
  const Firmware& f = smbios->firmware;
  return {f.bios_vendor, f.bios_version, f.bios_date, f.board_vendor, f.board_name, f.system_vendor, f.system_name};
}

}  // namespace

bool firmware_names_vm(const platform::FirmwareStrings& f) {
  // Lowercased once here, so the markers below must be lowercase too. Empty strings match no
  // marker, so unreadable firmware counts as no VM.
  const std::string joined = ascii_lower(join({f.bios_vendor, f.bios_version, f.bios_date, f.board_vendor,
                                               f.board_name, f.system_vendor, f.system_name},
                                              " "));
  static constexpr std::array<std::string_view, 11> kMarkers = {
      "vmware", "virtualbox", "virtual machine", "hyper-v", "parallels", "qemu",
      "xen",    "kvm",        "bochs",           "bhyve",   "innotek"};
  return std::any_of(kMarkers.begin(), kMarkers.end(),
                     [&](std::string_view m) { return joined.find(m) != std::string::npos; });
}

Preflight run_preflight(const SuiteConfig& config) {
  Preflight p;
  p.background_cpu_percent = background_cpu_percent(config);
  p.vm_detected = firmware_names_vm(smbios_firmware_strings(config.root));
  p.firmware_virtualization = p.vm_detected;
  // Decimal gigabytes, rounded down: 1,999,999,999 bytes give 1, and anything under 1,000,000,000
  // gives 0, which the next line treats as too little space.
  if (auto volume = platform::system_volume(config.root)) p.free_disk_gb = volume->available_bytes / 1'000'000'000;
  p.disk_space_ok = p.free_disk_gb != 0;
  p.power_source = platform::read_power_source(config.root);
  p.thermal_state = "unavailable";
  p.low_power_mode = false;
  return p;
}

std::string preflight_detail(const Preflight& p) {
  return fmt::format("{}% busy, {} GB free disk{}", p.background_cpu_percent, p.free_disk_gb,
                     p.vm_detected ? ", VM detected" : "");
}

}  // namespace hv
