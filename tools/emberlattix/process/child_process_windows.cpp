// ChildProcess on Windows: CreateProcessW with the program path given explicitly (no search of
// the current folder) and a command line quoted by the rules the C runtime uses to split it back
// into arguments, so each argument arrives exactly as given. Only the three standard handles are
// inherited, listed through PROC_THREAD_ATTRIBUTE_HANDLE_LIST, so no other handle of ours leaks
// into the child.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/emberlattix/process/child_process.h"
#include "tools/host_emulator/windows_text.h"

namespace qor::cli {
namespace {

using host_emulator::Narrow;
using host_emulator::Widen;

std::string LastErrorText(const std::string& what) {
  return what + ": " + host_emulator::LastErrorText();
}

// One argument quoted for CommandLineToArgvW and the C runtime: quotes around it when it has
// blanks or quotes (or is empty); a quote inside is escaped, and the backslashes before a quote
// (also the closing one) are doubled. Other backslashes stay as they are.
void AppendQuoted(std::wstring* line, const std::wstring& argument) {
  // Separates arguments with one blank; the line is empty only before the program name.
  if (!line->empty()) line->push_back(L' ');
  // Without blanks or quotes the argument goes in unchanged, trailing backslashes included,
  // because no quote follows them.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(argument);
    return;
  }
  line->push_back(L'"');
  // Has no end condition, because the end of the argument must be handled after its backslashes
  // are counted; the break below leaves the loop.
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      line->append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      // Two for each backslash and one more to escape the quote itself: one backslash before a
      // quote becomes three.
      line->append(backslashes * 2 + 1, L'\\');
    } else {
      line->append(backslashes, L'\\');
    }
    line->push_back(argument[i]);
  }
  line->push_back(L'"');
}

// CreateFileW reports failure as INVALID_HANDLE_VALUE while unset handles here are null, so both
// count as nothing to close. The reset to null makes a repeated call harmless.
void CloseIfOpen(HANDLE* handle) {
  if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
  *handle = nullptr;
}

// Only tells that the path exists and is no folder; whether it can run shows in CreateProcessW.
bool IsExecutableFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// The process handle stays open until the destructor, so it keeps referring to this child even
// after the child has ended.
struct ChildProcess::Impl {
  HANDLE process = nullptr;
  HANDLE pipe = nullptr;  // our end
  bool waited = false;
  int status = -1;
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Kill needs the process handle, so that handle is closed last.
ChildProcess::~ChildProcess() {
  if (!impl_->waited) Kill();
  ClosePipe();
  CloseIfOpen(&impl_->process);
}

// Only our pipe end and the process handle outlive this call, both owned by the new object; the
// other handles are closed whether or not the child starts.
std::unique_ptr<ChildProcess> ChildProcess::Start(const Spec& spec, std::string* error) {
  const std::wstring program = Widen(spec.program);
  if (!IsExecutableFile(program)) {
    *error = "cannot run " + spec.program + ": not an executable file";
    return nullptr;
  }
  const bool writing = spec.direction == Direction::kWriteItsInput;
  // The third member makes handles created with this inheritable, which the handle list below
  // requires of its entries.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 1 << 20)) {
    *error = LastErrorText("cannot make a pipe");
    return nullptr;
  }
  HANDLE ours = writing ? writeEnd : readEnd;
  HANDLE theirs = writing ? readEnd : writeEnd;
  // CreatePipe made both ends inheritable. Ours is taken back, because a copy in a child would
  // keep the pipe from ending when we close it.
  SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);

  // Opened for reading and writing because the one handle serves as input or output, and as
  // standard error when there is no log.
  HANDLE null =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inheritable, OPEN_EXISTING, 0, nullptr);
  HANDLE log = nullptr;
  if (!spec.errorLog.empty()) {
    // CREATE_NEW: an existing file (or link) under that name makes this fail.
    log = CreateFileW(Widen(spec.errorLog).c_str(), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Turned into null so that the checks below have a single value for "no log".
    if (log == INVALID_HANDLE_VALUE) {
      *error = LastErrorText("cannot create " + spec.errorLog);
      log = nullptr;
    }
  } else if (!DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE),
                              GetCurrentProcess(), &log, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    log = nullptr;  // no standard error of our own: the child gets the null device
  }
  // A missing log is fatal only if the caller asked for one.
  if (null == INVALID_HANDLE_VALUE || (!spec.errorLog.empty() && !log)) {
    if (null == INVALID_HANDLE_VALUE) *error = LastErrorText("cannot open the null device");
    CloseIfOpen(&ours);
    CloseIfOpen(&theirs);
    CloseIfOpen(&null);
    CloseIfOpen(&log);
    return nullptr;
  }

  STARTUPINFOEXW startup;
  ZeroMemory(&startup, sizeof startup);
  // The size of the extended structure, needed for the attribute list at its end to be accepted.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = writing ? theirs : null;
  startup.StartupInfo.hStdOutput = writing ? null : theirs;
  startup.StartupInfo.hStdError = log ? log : null;

  // The handle list names each handle once.
  HANDLE inherited[3] = {theirs, null, log};
  // log is last in the array, so a count of 2 leaves it out when it is null.
  const DWORD inheritedCount = log ? 3 : 2;
  SIZE_T listSize = 0;
  // This first call is expected to fail; it only reports how many bytes the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<char> listBytes(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
  // The list refers to the inherited array and does not copy it, so the array has to live until
  // the list is deleted.
  bool ready = InitializeProcThreadAttributeList(list, 1, 0, &listSize) &&
               UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                         inheritedCount * sizeof(HANDLE), nullptr, nullptr);
  startup.lpAttributeList = list;

  // Kept in a string of its own because CreateProcessW may write into the command line it is
  // given.
  std::wstring commandLine;
  // By convention the first word is the program itself; the child's arguments follow it.
  AppendQuoted(&commandLine, program);
  for (const auto& a : spec.arguments) AppendQuoted(&commandLine, Widen(a));

  PROCESS_INFORMATION info;
  ZeroMemory(&info, sizeof info);
  if (ready) {
    ready =
        CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo, &info);
    if (!ready) *error = LastErrorText("cannot run " + spec.program);
  } else {
    *error = LastErrorText("cannot prepare the handles of " + spec.program);
  }
  DeleteProcThreadAttributeList(list);
  // As long as we held the child's end open, Read would wait forever after the child ended, and
  // Write would not fail once it was gone.
  CloseIfOpen(&theirs);
  CloseIfOpen(&null);
  CloseIfOpen(&log);
  if (!ready) {
    CloseIfOpen(&ours);
    return nullptr;
  }
  // Only the process handle is needed from here on; a thread handle left open would leak.
  CloseHandle(info.hThread);
  auto impl = std::make_unique<Impl>();
  impl->process = info.hProcess;
  impl->pipe = ours;
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

// Repeats ReadFile until size bytes are there, because a pipe may deliver fewer than asked for.
std::size_t ChildProcess::Read(void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size && impl_->pipe) {
    // ReadFile counts in 32 bits, so large requests are split: 3 GiB takes at least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD n = 0;
    // When the child closes its output, ReadFile fails with a broken pipe. That is the normal end,
    // so it is not told apart from an error.
    if (!ReadFile(impl_->pipe, bytes + done, chunk, &n, nullptr) || n == 0) break;
    done += n;
  }
  return done;
}

std::size_t ChildProcess::ReadSome(void* data, std::size_t size) {
  if (!impl_->pipe || size == 0) return 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD n = 0;
  if (!ReadFile(impl_->pipe, data, chunk, &n, nullptr)) return 0;
  return n;
}

bool ChildProcess::Write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    if (!impl_->pipe) return false;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD n = 0;
    // A child that no longer reads makes WriteFile fail; there is no signal to ignore as on POSIX.
    if (!WriteFile(impl_->pipe, bytes + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

void ChildProcess::ClosePipe() { CloseIfOpen(&impl_->pipe); }

// Does not close the pipe, so a child that reads to the end of its input needs ClosePipe before
// this.
int ChildProcess::Wait() {
  if (impl_->waited) return impl_->status;
  DWORD code = 0;
  const bool ended = WaitForSingleObject(impl_->process, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(impl_->process, &code);
  impl_->waited = true;
  impl_->status = ended ? static_cast<int>(code) : -1;
  return impl_->status;
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  if (impl_->waited) return impl_->status;
  // The cap, about 24 days, keeps a long limit from being cut to 32 bits or turning into INFINITE,
  // which is 0xFFFFFFFF.
  const DWORD ms = static_cast<DWORD>(std::min<long long>(limit.count(), 0x7FFFFFFF));
  if (WaitForSingleObject(impl_->process, ms) != WAIT_OBJECT_0) return std::nullopt;
  // The process has already ended, so this does not block; it fetches and stores the status.
  return Wait();
}

std::string ChildProcess::HowItEnded() const {
  if (!impl_->waited) return "still running";
  // Has to come before the exception test: -1 is 0xFFFFFFFF, whose top two bits are set as well.
  if (impl_->status == -1) return "killed";
  // Exception codes are negative as int; unsigned, -1073741819 is 0xC0000005 again.
  const auto code = static_cast<std::uint32_t>(impl_->status);
  // Exception codes have the top two bits set; ordinary exit statuses are small.
  if ((code & 0xC0000000u) == 0xC0000000u) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", code);
    std::string text = std::string("ended by exception ") + hex;
    if (code == 0xC0000005u) text += " (access violation)";
    if (code == 0xC00000FDu) text += " (stack overflow)";
    if (code == 0xC0000409u) text += " (stack buffer overrun or fast fail)";
    if (code == 0xC000001Du) text += " (illegal instruction)";
    return text;
  }
  return "exit status " + std::to_string(impl_->status);
}

void ChildProcess::Kill() {
  if (impl_->waited) return;
  TerminateProcess(impl_->process, 1);
  // TerminateProcess returns before the process is gone, so the wait is what makes sure it has
  // ended.
  Wait();
  // Replaces the exit code 1 passed above, which would otherwise look like an ordinary failure of
  // the program.
  impl_->status = -1;
}

std::string CurrentExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result as long as the buffer means the path was cut off, so the buffer doubles, from 260
    // to 520 and on. A path that fits is returned with its length, without the terminator.
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string FindProgramOnPath(const std::string& name, const std::string& pathVariable) {
  // The colon is refused too, so a name cannot carry a drive of its own.
  if (name.empty() || name.find_first_of("/\\:") != std::string::npos) return {};
  std::string file = name;
  // The ending is compared without regard to case: "FFMPEG.EXE" stays, "ffmpeg" becomes
  // "ffmpeg.exe" and "tool.1" becomes "tool.1.exe".
  if (file.size() < 4 || _stricmp(file.c_str() + file.size() - 4, ".exe") != 0) file += ".exe";
  size_t start = 0;
  while (start <= pathVariable.size()) {
    size_t end = pathVariable.find(';', start);
    if (end == std::string::npos) end = pathVariable.size();
    std::string folder = pathVariable.substr(start, end - start);
    // Entries of the PATH may be wrapped in quotes, which are not part of the folder name.
    if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
      folder = folder.substr(1, folder.size() - 2);
    // Absolute folders only: "C:\..." or "\\server\...".
    const bool absolute =
        (folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) ||
        folder.rfind("\\\\", 0) == 0;
    // Leaves out "C:tools" and "\tools" as well, which depend on the current folder or drive. An
    // absolute folder is never empty, so back() is valid.
    if (absolute) {
      const char last = folder.back();
      const std::string candidate = folder + (last == '\\' || last == '/' ? "" : "\\") + file;
      if (IsExecutableFile(Widen(candidate))) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::string FindProgramOnPath(const std::string& name) {
  // Asked for the size only: the result includes the terminator, so 0 means there is no PATH to
  // search.
  const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (n == 0) return {};
  std::wstring path(n, L'\0');
  const DWORD written = GetEnvironmentVariableW(L"PATH", path.data(), n);
  // The second call does not count the terminator: a PATH of 20 characters gives 21, then 20.
  // Without the resize a null character would stay attached to the last folder.
  path.resize(written);
  return FindProgramOnPath(name, Narrow(path));
}

}  // namespace qor::cli
