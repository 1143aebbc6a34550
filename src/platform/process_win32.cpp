// Starting an encoder on Windows, and the pipe that carries its output.

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/win32.h"

namespace kobl::platform {

using win32::Handle;

namespace {

// Every encoder runs in a job: an unhandled exception ends it at once with
// its code, instead of holding it in the system's error report. With
// `end_with_program` the job also ends it when this program ends, however
// it ends: the system closes the job's last handle then. Never closed by us.
struct Job {
  HANDLE handle = nullptr;
  DWORD error = 0;  // why there is none
};

Job make_job(DWORD limit_flags) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      limit_flags | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  const HANDLE created = ::CreateJobObjectA(nullptr, nullptr);
  if (created == nullptr) return {nullptr, ::GetLastError()};
  if (!::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(created);
    return {nullptr, error};
  }
  return {created, 0};
}

const Job& encoder_job(bool end_with_program) {
  static const Job kill_on_close = make_job(JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE);
  static const Job outliving = make_job(0);
  return end_with_program ? kill_on_close : outliving;
}

// No dialog may hold a crashed or troubled encoder: it inherits this error
// mode (no CREATE_DEFAULT_ERROR_MODE), set once, before the first start.
void quiet_error_mode() {
  static const bool set = [] {
    const UINT wanted = SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX;
    ::SetErrorMode(::SetErrorMode(wanted) | wanted);
    return true;
  }();
  (void)set;
}

// Our own start-up information, shown minimised without taking the focus.
// The C runtime's descriptor table that our parent handed us (the reserved
// fields) is not ours to pass on.
STARTUPINFOA startup_info() {
  STARTUPINFOA info{};
  ::GetStartupInfoA(&info);
  info.cb = sizeof info;
  info.dwFlags |= STARTF_USESHOWWINDOW;
  info.wShowWindow = SW_SHOWMINNOACTIVE;
  info.cbReserved2 = 0;
  info.lpReserved2 = nullptr;
  return info;
}

// Handles are inherited, and only the child's end of a pipe is made
// inheritable: two starts at once must not hand each other's pipe on.
std::mutex start_mutex;

struct Pipe {
  Handle read, write;
};

std::optional<Pipe> output_pipe(STARTUPINFOA& info) {
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, nullptr, 0)) return std::nullopt;
  Pipe pipe{Handle(read), Handle(write)};
  if (!::SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return std::nullopt;
  info.dwFlags |= STARTF_USESTDHANDLES;
  info.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  info.hStdOutput = write;
  info.hStdError = write;
  return pipe;
}

// An empty line would leave the program without its argument 0: it gets its
// module then (a Windows path holds no quote).
bool create_process(const ProcessCommand& command, DWORD flags, STARTUPINFOA& info,
                    PROCESS_INFORMATION& process) {
  const std::string& text =
      command.command_line.empty() ? "\"" + command.module + "\"" : command.command_line;
  std::vector<char> line(text.begin(), text.end());
  line.push_back('\0');
  return ::CreateProcessA(command.module.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                          nullptr, nullptr, &info, &process) != 0;
}

// A suspended start puts the process into its job before it runs a single
// instruction, so no child of it can escape.
bool join_job_and_resume(const PROCESS_INFORMATION& process, bool end_with_program) {
  const Job& job = encoder_job(end_with_program);
  if (job.handle == nullptr) {
    ::SetLastError(job.error);
    return false;
  }
  if (!::AssignProcessToJobObject(job.handle, process.hProcess)) return false;
  return ::ResumeThread(process.hThread) != static_cast<DWORD>(-1);
}

DWORD creation_flags() {
  DWORD flags = CREATE_SUSPENDED;
  if (win32::have_console()) flags |= CREATE_NEW_PROCESS_GROUP;
  return flags;
}

// Creates the process, with the pipe for its output when asked for.
Status launch(const ProcessCommand& command, const StartOptions& options,
              PROCESS_INFORMATION& process, std::optional<Pipe>& pipe) {
  STARTUPINFOA info = startup_info();
  quiet_error_mode();
  const std::lock_guard lock(start_mutex);
  if (options.capture_output && !(pipe = output_pipe(info))) return Status::last_error();
  if (!create_process(command, creation_flags(), info, process)) return Status::last_error();
  if (pipe) pipe->write.reset();  // the child holds the only writing end now
  return {};
}

// Ends a process that could not be put into its job, and says why.
Status abandon(const PROCESS_INFORMATION& process) {
  const Status reason = Status::last_error();
  ::TerminateProcess(process.hProcess, ERROR_PROCESS_ABORTED);
  wait_process(win32::from_handle(process.hProcess));
  return reason;
}

}  // namespace

struct ProcessStarter {
  static OutputPipe pipe(Handle read) { return OutputPipe(win32::from_handle(read.release())); }
};

std::optional<StartedProcess> start_process(const ProcessCommand& command,
                                            const StartOptions& options, Status* error) {
  PROCESS_INFORMATION process{};
  std::optional<Pipe> pipe;
  Status status = launch(command, options, process, pipe);
  if (status) {
    const Handle thread(process.hThread);
    ::SetPriorityClass(process.hProcess, BELOW_NORMAL_PRIORITY_CLASS);
    if (!join_job_and_resume(process, options.end_with_program)) status = abandon(process);
  }
  if (!status) {
    if (error != nullptr) *error = status;
    return std::nullopt;
  }
  StartedProcess started{win32::from_handle(process.hProcess), std::nullopt};
  if (pipe) started.output = ProcessStarter::pipe(std::move(pipe->read));
  return started;
}

// --- OutputPipe -------------------------------------------------------------

OutputPipe::OutputPipe(OutputPipe&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OutputPipe& OutputPipe::operator=(OutputPipe&& other) noexcept {
  if (this != &other) {
    if (win32::is_handle(handle_)) ::CloseHandle(win32::to_handle(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

OutputPipe::~OutputPipe() {
  if (win32::is_handle(handle_)) ::CloseHandle(win32::to_handle(handle_));
}

// A broken pipe is the end: every writer has closed its end.
std::size_t OutputPipe::read(char* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
  if (!::ReadFile(win32::to_handle(handle_), buffer, wanted, &got, nullptr)) return 0;
  return got;
}

// Only what the pipe holds now is read, so that the call never waits.
std::size_t OutputPipe::read_ready(char* buffer, std::size_t size) {
  DWORD available = 0;
  if (!::PeekNamedPipe(win32::to_handle(handle_), nullptr, 0, nullptr, &available, nullptr))
    return 0;
  if (available == 0) return 0;
  return read(buffer, std::min<std::size_t>(size, available));
}

}  // namespace kobl::platform
