#pragma once
// The steps of running a child process on Windows, with the system calls
// where a refusal changes the outcome taken as parameters, so that the tests
// can show each refusal's way out.

#include <windows.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "platform/child_process.h"

namespace hv::platform::win32 {

struct ChildSystemCalls {
  // Starts a thread that reads a pipe; throws std::system_error, as
  // std::thread does, when no thread can be had.
  std::thread (*start_thread)(std::function<void()> work) = [](std::function<void()> work) {
    return std::thread(std::move(work));
  };
  // Puts the suspended child in the job that ends its descendants with it.
  BOOL(WINAPI* assign_to_job)(HANDLE job, HANDLE process) = AssignProcessToJobObject;
  BOOL(WINAPI* read_pipe)(HANDLE pipe, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) =
      [](HANDLE pipe, void* buffer, DWORD size, DWORD* read, OVERLAPPED* overlapped) -> BOOL {
    return ReadFile(pipe, buffer, size, read, overlapped);
  };
};

// run_child with the given system calls. The child inherits its three pipe
// ends and nothing else, starts only once it is in the job and its readers
// are running, and is ended, with everything it started, when any of that
// fails; no failure leaves a read waiting on a pipe that a descendant holds.
std::expected<ChildResult, std::string> run_child(const std::filesystem::path& program,
                                                  std::span<const std::string> arguments,
                                                  std::chrono::milliseconds time_limit, size_t output_limit,
                                                  const ChildSystemCalls& calls);

}  // namespace hv::platform::win32
