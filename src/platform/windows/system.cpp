#include "platform/system.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstddef>
#include <vector>

#include "platform/environment.h"
#include "platform/processor_groups.h"
#include "platform/windows/readers.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

using ProcessPrngFn = BOOL(WINAPI*)(PBYTE, SIZE_T);

// ProcessPrng exists from Windows 10 on; older systems (and Wine 8) have
// only BCryptGenRandom with the system-preferred generator.
ProcessPrngFn process_prng() {
  static const ProcessPrngFn fn = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<ProcessPrngFn>(reinterpret_cast<void*>(GetProcAddress(module, "ProcessPrng")))
                  : nullptr;
  }();
  return fn;
}

struct ProcessorGroups {
  std::vector<unsigned> active;  // active processors of each group
  std::vector<KAFFINITY> masks;  // which of the group's processors they are
};

// The groups as the system reports them; when it does not, each group's count
// with the low processors of the group as its mask.
ProcessorGroups read_processor_groups() {
  ProcessorGroups groups;
  DWORD bytes = 0;
  GetLogicalProcessorInformationEx(RelationGroup, nullptr, &bytes);
  std::vector<uint64_t> storage(bytes / sizeof(uint64_t) + 1);  // 8-byte aligned for the records
  auto* info = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(storage.data());
  if (bytes > 0 && GetLogicalProcessorInformationEx(RelationGroup, info, &bytes) &&
      info->Relationship == RelationGroup) {
    const GROUP_RELATIONSHIP& r = info->Group;
    const size_t header = offsetof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, Group) +
                          offsetof(GROUP_RELATIONSHIP, GroupInfo);
    const size_t room = bytes > header ? (bytes - header) / sizeof(PROCESSOR_GROUP_INFO) : 0;
    for (WORD g = 0; g < r.ActiveGroupCount && g < room; ++g) {
      groups.active.push_back(r.GroupInfo[g].ActiveProcessorCount);
      groups.masks.push_back(r.GroupInfo[g].ActiveProcessorMask);
    }
  }
  if (groups.active.empty()) {
    for (WORD g = 0; g < GetActiveProcessorGroupCount(); ++g) {
      const DWORD n = GetActiveProcessorCount(g);
      groups.active.push_back(n);
      groups.masks.push_back(n >= 64 ? ~KAFFINITY{0} : (KAFFINITY{1} << n) - 1);
    }
  }
  return groups;
}

// Groups change only when processors are added to a running system, which
// the workers of one run may ignore.
const ProcessorGroups& processor_groups() {
  static const ProcessorGroups groups = read_processor_groups();
  return groups;
}

}  // namespace

unsigned processor_count() {
  const DWORD all = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  if (all > 0) return static_cast<unsigned>(all);
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

void place_worker_thread(unsigned index) {
  const ProcessorGroups& groups = processor_groups();
  if (groups.active.size() < 2) return;
  const unsigned g = group_of_worker(groups.active, index);
  GROUP_AFFINITY affinity{};
  affinity.Mask = groups.masks[g];
  affinity.Group = static_cast<WORD>(g);
  // A refusal leaves the thread in the group the system gave it.
  (void)SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr);
}

std::optional<unsigned> pin_thread_to_processor(unsigned index) {
  const ProcessorGroups& groups = processor_groups();
  unsigned seen = 0;
  for (size_t g = 0; g < groups.masks.size(); ++g) {
    for (unsigned bit = 0; bit < 64; ++bit) {
      if (!(groups.masks[g] >> bit & 1) || seen++ != index) continue;
      GROUP_AFFINITY affinity{};
      affinity.Mask = KAFFINITY{1} << bit;
      affinity.Group = static_cast<WORD>(g);
      if (!SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr)) return std::nullopt;
      return static_cast<unsigned>(g * 64 + bit);
    }
  }
  return std::nullopt;
}

// The processors of the caller's group, as the identity has always taken
// them (without a lower bound): counting every group here would give a
// machine of several groups a new identity.
unsigned configured_processor_count() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return static_cast<unsigned>(info.dwNumberOfProcessors);
}

// Windows names the machine in its environment; a set but empty variable
// ends the search.
std::string node_name() {
  if (auto name = environment_value(env::kComputerName)) return *name;
  return environment_value(env::kHostName).value_or("");
}

bool fill_random(std::span<std::byte> out) {
  auto* data = reinterpret_cast<PBYTE>(out.data());
  if (ProcessPrngFn prng = process_prng()) return prng(data, out.size()) != FALSE;
  size_t done = 0;
  while (done < out.size()) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(out.size() - done, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, data + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    done += chunk;
  }
  return true;
}

int64_t system_time_ns() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  return win32::unix_ns_from_file_time((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime);
}

std::filesystem::path executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return std::filesystem::path(path);
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace hv::platform
