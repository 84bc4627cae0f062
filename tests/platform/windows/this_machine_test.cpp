// The Windows program on the machine it runs on (under Wine in CI): the facts
// it collects and a whole run at test size, printed as the run document.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "session/run_document.h"
#include "facts/collect.h"
#include "facts/hardware_capture.h"
#include "facts/machine_id.h"
#include "facts/smbios.h"
#include "platform/system.h"
#include "support/small_suite_config.h"
#include "suite/run_suite.h"

namespace hv {
namespace {

const MachineFacts& facts() {
  static const MachineFacts f = collect_machine_facts("Unknown GPU");
  return f;
}

// Each fact against the system's own answer, asked here without the
// program's readers: a reader that returned a wrong but plausible value
// fails here.
std::wstring registry_text(const wchar_t* key, const wchar_t* value) {
  wchar_t text[1024] = {};
  DWORD bytes = sizeof text - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) return {};
  return text;
}

std::string trimmed_utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  const size_t first = out.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(" \t") - first + 1);
}

TEST(ThisMachine, FactsAreTheSystemsOwn) {
  const MachineFacts& f = facts();
  EXPECT_EQ(f.os, "Windows");

  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  EXPECT_EQ(f.total_cores, std::max<uint64_t>(info.dwNumberOfProcessors, 1));

  const std::string brand =
      trimmed_utf8(registry_text(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString"));
  if (brand.find('?') == std::string::npos) {
    EXPECT_EQ(f.chip, brand.empty() ? "Unknown CPU" : brand);
  }

  const std::string build =
      trimmed_utf8(registry_text(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuild"));
  if (!build.empty() && build.find_first_not_of("0123456789") == std::string::npos && build.size() < 9) {
    EXPECT_EQ(f.os_version, std::stoul(build) >= 22000 ? "11" : "10") << build;
  }

  SYSTEM_POWER_STATUS power{};
  const char* source = "unknown";
  if (GetSystemPowerStatus(&power) && power.ACLineStatus <= 1) source = power.ACLineStatus == 1 ? "ac" : "battery";
  EXPECT_EQ(f.power_source, source);

  // The maximum clock is SMBIOS's alone: the power information's MaxMhz is
  // the rated clock.
  const std::optional<Smbios> smbios = read_smbios();
  EXPECT_EQ(f.cpu_max_mhz, smbios ? smbios->firmware.cpu_max_mhz : 0u);
  EXPECT_EQ(f.cpu_boot_mhz, smbios ? smbios->firmware.cpu_boot_mhz : 0u);

  // The system disk: drive C:'s size, in the marketed form.
  ULARGE_INTEGER total{};
  if (GetDiskFreeSpaceExW(L"C:\\", nullptr, &total, nullptr) && total.QuadPart > 0) {
    EXPECT_EQ(f.disk_gb, nominal_disk_gb(total.QuadPart));
  }

  MEMORYSTATUSEX memory{};
  memory.dwLength = sizeof memory;
  if ((!smbios || !smbios->ram) && GlobalMemoryStatusEx(&memory)) {
    EXPECT_EQ(f.ram_gb, static_cast<uint64_t>(std::llround(double(memory.ullTotalPhys) / double(1ull << 30))));
  }

  if (!f.wmi_capture_available && !f.context_note.starts_with("degraded")) {
    EXPECT_TRUE(f.context_note.starts_with("WMI hardware capture unavailable")) << f.context_note;
    EXPECT_TRUE(f.context_note.ends_with("; using SMBIOS and Win32 only")) << f.context_note;
  }
  const std::string id = machine_id();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  EXPECT_EQ(machine_id(), id);
}

// What `--json --quiet` prints, from a run at test size: one valid document
// with every section present or said to be unavailable.
TEST(ThisMachine, SmallRunGivesOneJsonDocument) {
  ProgressReporter quiet([](const ProgressEvent&) {});
  const RunReport report = run_suite(local_seed(), quiet, Presentation::OffScreen, testing::small_suite_config());
  const std::string text = run_document_text(facts(), report);
  const auto document = nlohmann::json::parse(text, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << text;
  EXPECT_EQ(document["machine"]["os"], "Windows") << text;
  // For whoever reads the test log: what this system served.
  std::fputs(text.c_str(), stdout);
  std::fputs("\n", stdout);
}

}  // namespace
}  // namespace hv
