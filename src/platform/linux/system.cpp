#include "platform/system.h"

#include <pthread.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hv::platform {

unsigned processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The mask has a fixed size, and the call fails on a kernel whose own mask is larger; the count
  // is then 1.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

void place_worker_thread(unsigned) {}

std::optional<unsigned> pin_thread_to_processor(unsigned index) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::nullopt;
  unsigned seen = 0;
  for (unsigned cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || seen++ != index) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (pthread_setaffinity_np(pthread_self(), sizeof one, &one) != 0) return std::nullopt;
    return cpu;
  }
  return std::nullopt;
}

unsigned configured_processor_count() {
  const long n = sysconf(_SC_NPROCESSORS_CONF);
  return n > 0 ? static_cast<unsigned>(n) : 0u;
}

std::string node_name() {
  utsname names{};
  if (uname(&names) != 0) return {};
  // The length is bounded by the array, so a name that fills it without a terminator is not read
  // past its end.
  return std::string(names.nodename, ::strnlen(names.nodename, sizeof names.nodename));
}

bool fill_random(std::span<std::byte> out) {
  size_t done = 0;
  // A call may deliver fewer bytes than asked or be interrupted by a signal, so the loop resumes
  // after the bytes already filled.
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

int64_t system_time_ns() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::filesystem::path executable_path() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace hv::platform
