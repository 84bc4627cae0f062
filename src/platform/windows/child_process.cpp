#include "platform/child_process.h"

#include <thread>
#include <vector>

#include "platform/windows/readers.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace {

using win32::Handle;

struct Pipe {
  Handle read;
  Handle write;  // inherited by the child
};

std::expected<Pipe, std::string> make_pipe() {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!CreatePipe(&r, &w, &inherit, 0)) return std::unexpected(win32::last_error_text());
  Pipe p{Handle(r), Handle(w)};
  // Only the child's end is inherited.
  if (!SetHandleInformation(p.read.get(), HANDLE_FLAG_INHERIT, 0)) return std::unexpected(win32::last_error_text());
  return p;
}

// Reads a pipe to its end, keeping at most `limit` bytes; the rest is read
// and dropped so that the child never stalls on a full pipe.
void drain(HANDLE pipe, std::string* kept, size_t limit) {
  char chunk[4096];
  DWORD n = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) {
    if (kept && kept->size() < limit) kept->append(chunk, std::min<size_t>(n, limit - kept->size()));
  }
}

}  // namespace

std::filesystem::path system_program(std::string_view relative_path) {
  wchar_t folder[MAX_PATH + 1] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return {};
  return std::filesystem::path(std::wstring(folder, n)) / win32::widen(relative_path);
}

std::expected<ChildResult, std::string> run_child(const std::filesystem::path& program,
                                                  std::span<const std::string> arguments,
                                                  std::chrono::milliseconds time_limit, size_t output_limit) {
  auto input = make_pipe();
  auto output = make_pipe();
  auto errors = make_pipe();
  if (!input) return std::unexpected(input.error());
  if (!output) return std::unexpected(output.error());
  if (!errors) return std::unexpected(errors.error());
  // The child reads from a pipe whose writer is gone: an empty input.
  if (!SetHandleInformation(input->write.get(), HANDLE_FLAG_INHERIT, 0) ||
      !SetHandleInformation(input->read.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    return std::unexpected(win32::last_error_text());
  }
  input->write.reset();

  std::vector<std::wstring> wide_arguments;
  for (const std::string& a : arguments) wide_arguments.push_back(win32::widen(a));
  std::wstring command = win32::command_line(program.native(), wide_arguments);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input->read.get();
  startup.hStdOutput = output->write.get();
  startup.hStdError = errors->write.get();
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job, so that nothing it starts escapes the
  // time limit.
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &info)) {
    return std::unexpected(win32::last_error_text());
  }
  Handle process(info.hProcess);
  Handle thread(info.hThread);
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(job.get(), process.get())) {
      job.reset();
    }
  }
  ResumeThread(thread.get());
  thread.reset();
  // The child holds its own copies of these ends now.
  input->read.reset();
  output->write.reset();
  errors->write.reset();

  ChildResult result;
  std::thread error_reader(drain, errors->read.get(), nullptr, 0);
  std::thread output_reader(drain, output->read.get(), &result.output, output_limit);
  const DWORD waited = WaitForSingleObject(process.get(), static_cast<DWORD>(std::min<long long>(
                                                              time_limit.count(), INFINITE - 1)));
  result.timed_out = waited != WAIT_OBJECT_0;
  // Ending the job ends whatever the child left running too, so that no
  // copy of the pipes' writing ends keeps the readers waiting.
  if (job) TerminateJobObject(job.get(), 1);
  if (result.timed_out) {
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
  }
  output_reader.join();
  error_reader.join();
  DWORD code = 0;
  if (!result.timed_out && !GetExitCodeProcess(process.get(), &code)) return std::unexpected(win32::last_error_text());
  result.exit_code = code;
  return result;
}

}  // namespace hv::platform
