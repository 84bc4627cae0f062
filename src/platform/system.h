#pragma once
// Process-level facilities: processor count, the operating system's random
// generator, the precise wall clock and the program's own file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace hv::platform {

// The logical processors this process may run on, at least 1: on Windows
// every active processor of every processor group.
unsigned processor_count();

// Puts the calling thread where worker `index` of a set of processor_count()
// workers belongs. On Windows that is the processor group holding that index
// (a new thread otherwise stays in one group, 64 processors at most); on a
// machine of one group, and on Linux, where the scheduler spreads threads over
// every processor the process may run on, nothing is changed.
void place_worker_thread(unsigned index);

// Binds the calling thread to the `index`-th processor this process may run
// on (counted over every group on Windows), so that a worker's results can be
// told apart by processor. Returns that processor's number as the system
// gives it (0-based, group by group of 64 on Windows); none when the index
// lies beyond the processors or the system refuses, and the thread then runs
// wherever the scheduler puts it.
std::optional<unsigned> pin_thread_to_processor(unsigned index);

// The logical processors the system is configured with, whatever this
// process may run on (an affinity mask does not change it); 0 when unknown.
unsigned configured_processor_count();

// The machine's name: on Linux the network node name as the kernel reports
// it, on Windows the COMPUTERNAME variable, else HOSTNAME. Empty when unknown.
std::string node_name();

// Fills `out` from the operating system's random generator; false when the
// generator could not deliver every byte.
bool fill_random(std::span<std::byte> out);

// Nanoseconds since 1970-01-01 UTC; negative before it.
int64_t system_time_ns();

// The running program's file; empty when it cannot be obtained.
std::filesystem::path executable_path();

}  // namespace hv::platform
