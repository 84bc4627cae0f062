#include "platform/child_process.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/windows/child_run.h"
#include "platform/windows/readers.h"
#include "platform/windows/win32.h"

namespace hv::platform {
namespace win32 {
namespace {

std::unexpected<std::string> failure() { return std::unexpected(last_error_text()); }

struct Pipe {
  Handle ours;
  Handle childs;  // inheritable
};

// `child_reads`: the child's end is the reading one (its standard input).
std::expected<Pipe, std::string> make_pipe(bool child_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE r = nullptr;
  HANDLE w = nullptr;
  if (!CreatePipe(&r, &w, &inherit, 0)) return failure();
  Pipe p = child_reads ? Pipe{Handle(w), Handle(r)} : Pipe{Handle(r), Handle(w)};
  if (!SetHandleInformation(p.ours.get(), HANDLE_FLAG_INHERIT, 0)) return failure();
  return p;
}

struct ChildPipes {
  Pipe input, output, errors;
};

std::expected<ChildPipes, std::string> make_pipes() {
  auto input = make_pipe(true);
  if (!input) return std::unexpected(input.error());
  auto output = make_pipe(false);
  if (!output) return std::unexpected(output.error());
  auto errors = make_pipe(false);
  if (!errors) return std::unexpected(errors.error());
  // The child reads from a pipe whose writer is gone: an empty input.
  input->ours.reset();
  return ChildPipes{std::move(*input), std::move(*output), std::move(*errors)};
}

struct AttributeListDeleter {
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const {
    DeleteProcThreadAttributeList(list);
    ::operator delete(list);
  }
};
using AttributeList = std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter>;

// The handles the child may inherit, as an attribute list; the list reads
// `handles` until the child is created.
std::expected<AttributeList, std::string> inherit_only(std::span<HANDLE> handles) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  auto* raw = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(::operator new(size));
  if (!InitializeProcThreadAttributeList(raw, 1, 0, &size)) {
    const DWORD error = GetLastError();
    ::operator delete(raw);
    return std::unexpected(error_text(error));
  }
  AttributeList list(raw);
  if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size_bytes(), nullptr, nullptr)) {
    return failure();
  }
  return list;
}

struct Child {
  Handle process;
  Handle thread;  // suspended until the child may run
};

// Only the three pipe ends are inherited, not every inheritable handle the
// program holds at the moment (another thread's pipes or files included).
std::expected<Child, std::string> spawn_suspended(const std::filesystem::path& program,
                                                  std::span<const std::string> arguments, ChildPipes& pipes) {
  std::vector<std::wstring> wide_arguments;
  for (const std::string& a : arguments) wide_arguments.push_back(widen(a));
  std::wstring command = command_line(program.native(), wide_arguments);

  HANDLE inherited[] = {pipes.input.childs.get(), pipes.output.childs.get(), pipes.errors.childs.get()};
  auto attributes = inherit_only(inherited);
  if (!attributes) return std::unexpected(attributes.error());

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = inherited[0];
  startup.StartupInfo.hStdOutput = inherited[1];
  startup.StartupInfo.hStdError = inherited[2];
  startup.lpAttributeList = attributes->get();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                      &startup.StartupInfo, &info)) {
    return failure();
  }
  return Child{Handle(info.hProcess), Handle(info.hThread)};
}

// Ends a child that never ran.
void end_suspended(const Child& child) {
  TerminateProcess(child.process.get(), 1);
  WaitForSingleObject(child.process.get(), INFINITE);
}

// A job that ends whatever the child starts together with it, so that no
// descendant keeps a pipe's writing end open after the child is gone. A
// child that cannot be put in one is ended before it runs.
std::expected<Handle, std::string> confine(const Child& child, const ChildSystemCalls& calls) {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
      !calls.assign_to_job(job.get(), child.process.get())) {
    const DWORD error = GetLastError();
    end_suspended(child);
    return std::unexpected(error_text(error));
  }
  return job;
}

// Reads a pipe to its end, keeping at most `limit` bytes; the rest is read
// and dropped so that the child never stalls on a full pipe. The end of the
// pipe is a broken pipe; any other failure is kept.
struct Drain {
  std::string kept;
  DWORD error = ERROR_SUCCESS;
};

void drain(const ChildSystemCalls& calls, HANDLE pipe, size_t limit, Drain& out) {
  char chunk[4096];
  for (;;) {
    DWORD n = 0;
    if (!calls.read_pipe(pipe, chunk, sizeof chunk, &n, nullptr)) {
      if (const DWORD error = GetLastError(); error != ERROR_BROKEN_PIPE) out.error = error;
      return;
    }
    if (n == 0) return;
    if (out.kept.size() < limit) out.kept.append(chunk, std::min<size_t>(n, limit - out.kept.size()));
  }
}

// The readers of both pipes, joined on every way out.
class Readers {
 public:
  explicit Readers(const ChildSystemCalls& calls) : calls_(calls) {}
  ~Readers() { join(); }
  Readers(const Readers&) = delete;
  Readers& operator=(const Readers&) = delete;

  std::expected<void, std::string> start(HANDLE output, size_t output_limit, HANDLE errors) {
    try {
      threads_[0] = calls_.start_thread([this, output, output_limit] { drain(calls_, output, output_limit, output_); });
      threads_[1] = calls_.start_thread([this, errors] { drain(calls_, errors, 0, errors_); });
    } catch (const std::system_error& e) {
      return std::unexpected(fmt::format("no thread to read the program's output: {}", e.what()));
    }
    return {};
  }

  void join() {
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  // After join: standard output, or the first read failure.
  std::expected<std::string, std::string> output() {
    for (const Drain* d : {&output_, &errors_}) {
      if (d->error != ERROR_SUCCESS) return std::unexpected(error_text(d->error));
    }
    return std::move(output_.kept);
  }

 private:
  const ChildSystemCalls& calls_;
  Drain output_, errors_;
  std::thread threads_[2];
};

}  // namespace

std::expected<ChildResult, std::string> run_child(const std::filesystem::path& program,
                                                  std::span<const std::string> arguments,
                                                  std::chrono::milliseconds time_limit, size_t output_limit,
                                                  const ChildSystemCalls& calls) {
  auto pipes = make_pipes();
  if (!pipes) return std::unexpected(pipes.error());
  auto child = spawn_suspended(program, arguments, *pipes);
  if (!child) return std::unexpected(child.error());
  // The child holds its own copies of these ends now: the pipes end when it
  // and its descendants do.
  pipes->input.childs.reset();
  pipes->output.childs.reset();
  pipes->errors.childs.reset();

  auto job = confine(*child, calls);
  if (!job) return std::unexpected(job.error());
  Readers readers(calls);
  if (auto started = readers.start(pipes->output.ours.get(), output_limit, pipes->errors.ours.get()); !started) {
    TerminateJobObject(job->get(), 1);
    return std::unexpected(started.error());
  }
  ResumeThread(child->thread.get());
  child->thread.reset();

  ChildResult result;
  const DWORD waited = WaitForSingleObject(
      child->process.get(), static_cast<DWORD>(std::min<long long>(time_limit.count(), INFINITE - 1)));
  result.timed_out = waited != WAIT_OBJECT_0;
  // Ending the job ends whatever the child left running too.
  TerminateJobObject(job->get(), 1);
  WaitForSingleObject(child->process.get(), INFINITE);
  readers.join();
  auto output = readers.output();
  if (!output) return std::unexpected(output.error());
  result.output = std::move(*output);
  DWORD code = 0;
  if (!result.timed_out && !GetExitCodeProcess(child->process.get(), &code)) return failure();
  result.exit_code = code;
  return result;
}

}  // namespace win32

std::filesystem::path system_program(std::string_view relative_path) {
  // The size asked for includes the terminating zero; the folder may be
  // longer than MAX_PATH.
  std::wstring folder(GetSystemDirectoryW(nullptr, 0), L'\0');
  const UINT n = folder.empty() ? 0 : GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
  if (n == 0 || n >= folder.size()) return {};
  folder.resize(n);
  return std::filesystem::path(folder) / win32::widen(relative_path);
}

std::expected<ChildResult, std::string> run_child(const std::filesystem::path& program,
                                                  std::span<const std::string> arguments,
                                                  std::chrono::milliseconds time_limit, size_t output_limit) {
  return win32::run_child(program, arguments, time_limit, output_limit, win32::ChildSystemCalls{});
}

}  // namespace hv::platform
