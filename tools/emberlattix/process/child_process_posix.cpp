// ChildProcess on POSIX systems: posix_spawn with an argument vector and file actions that wire
// the child's standard streams; our own ends of every descriptor are close-on-exec, so the child
// inherits nothing else of ours.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tools/emberlattix/process/child_process.h"

// Passed to posix_spawn, so the child gets our environment unchanged.
extern char** environ;

namespace qor::cli {
namespace {

// Takes the code as a parameter because posix_spawn returns its error, while the other calls leave
// theirs in errno.
std::string SystemError(const std::string& what, int code) {
  return what + ": " + std::strerror(code);
}

// Resetting to -1 makes a second close do nothing; otherwise it could hit an unrelated descriptor
// that has since been given the same number.
void CloseDescriptor(int* fd) {
  if (*fd >= 0) {
    ::close(*fd);
    *fd = -1;
  }
}

bool SetCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

// A child that we write to may end early (ffmpeg refusing its output, say). Writing into its
// closed pipe must be an error we report, not SIGPIPE ending this process silently.
void IgnoreBrokenPipes() {
  // The static initializer runs once, however many children are started. The setting holds for the
  // whole process, not just for this pipe.
  static const bool ignored = [] {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGPIPE, &action, nullptr) == 0;
  }();
  (void)ignored;
}

// stat follows links, so a link to a program passes. The regular-file test is needed because
// folders can carry execute permission too.
bool IsExecutableFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

// Once waited is true the child has been reaped and the system may reuse its pid, so no method may
// signal or wait for pid after that.
struct ChildProcess::Impl {
  pid_t pid = -1;
  int pipe = -1;  // our end
  bool waited = false;
  int status = -1;
  int raw = 0;  // as waitpid reported it
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Kill also reaps the child, so dropping the object early leaves no zombie process.
ChildProcess::~ChildProcess() {
  if (!impl_->waited) Kill();
  ClosePipe();
}

// Every descriptor opened here is closed again on each failing path; on success only our pipe end
// remains, owned by the new object.
std::unique_ptr<ChildProcess> ChildProcess::Start(const Spec& spec, std::string* error) {
  if (!IsExecutableFile(spec.program)) {
    *error = "cannot run " + spec.program + ": not an executable file";
    return nullptr;
  }
  const bool writing = spec.direction == Direction::kWriteItsInput;
  if (writing) IgnoreBrokenPipes();

  int fds[2] = {-1, -1};
  if (::pipe(fds) != 0) {
    *error = SystemError("cannot make a pipe", errno);
    return nullptr;
  }
  SetCloseOnExec(fds[0]);
  SetCloseOnExec(fds[1]);
  // fds[0] is the reading end and fds[1] the writing end, so the direction decides which one we
  // keep.
  int ours = writing ? fds[1] : fds[0];
  int theirs = writing ? fds[0] : fds[1];

  int log = -1;
  if (!spec.errorLog.empty()) {
    // O_EXCL: a file or link planted under that name makes this fail instead of being written.
    log = ::open(spec.errorLog.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (log < 0) {
      *error = SystemError("cannot create " + spec.errorLog, errno);
      CloseDescriptor(&ours);
      CloseDescriptor(&theirs);
      return nullptr;
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the copy without close-on-exec, so the standard stream survives the exec while the
  // original pipe ends close themselves.
  if (writing) {
    posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, theirs, STDOUT_FILENO);
  }
  if (log >= 0) posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);

  // Signals we ignore stay ignored across exec; the child gets the default handling back.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without this flag the signal set above would be ignored.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  // The entries point into the strings of spec, which stay alive through the spawn. Each argument
  // is an entry of its own, so "a b.mov" arrives as one argument without quoting; the null pointer
  // ends the list.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned =
      ::posix_spawn(&pid, spec.program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // Our copy of the child's end has to go: while we held the writing end, Read would never see the
  // end of the output, and while we held the reading end, Write would not notice that the child
  // had gone.
  CloseDescriptor(&theirs);
  CloseDescriptor(&log);
  if (spawned != 0) {
    *error = SystemError("cannot run " + spec.program, spawned);
    CloseDescriptor(&ours);
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->pid = pid;
  impl->pipe = ours;
  // The constructor is private, so std::make_unique cannot call it.
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

// A pipe hands over what it has, so this loops: a request for 10 bytes may arrive as 4 and then 6.
// A count below size means the output ended or failed.
std::size_t ChildProcess::Read(void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size && impl_->pipe >= 0) {
    const ssize_t n = ::read(impl_->pipe, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of its output, or an error that ends it just the same
    }
  }
  return done;
}

// Returns after the first successful read, however short; only an interrupted call is repeated.
std::size_t ChildProcess::ReadSome(void* data, std::size_t size) {
  while (impl_->pipe >= 0 && size > 0) {
    const ssize_t n = ::read(impl_->pipe, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) break;
  }
  return 0;
}

bool ChildProcess::Write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    // Tested inside the loop, so writing zero bytes succeeds even after ClosePipe.
    if (impl_->pipe < 0) return false;
    const ssize_t n = ::write(impl_->pipe, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return false;  // EPIPE: it stopped reading
    }
  }
  return true;
}

void ChildProcess::ClosePipe() { CloseDescriptor(&impl_->pipe); }

// Leaves the pipe open. A child that reads its input to the end needs ClosePipe first, or this
// call blocks for good.
int ChildProcess::Wait() {
  if (impl_->waited) return impl_->status;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(impl_->pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  // Set even when waitpid failed, so later calls answer -1 and do not wait again.
  impl_->waited = true;
  impl_->raw = status;
  impl_->status = (r == impl_->pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return impl_->status;
}

// Polls every 10 ms, since waitpid has no time limit. The child is checked before the deadline, so
// a limit of zero still asks once.
std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  if (impl_->waited) return impl_->status;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(impl_->pid, &status, WNOHANG);
    // 0 means still running. An interrupted call is tried again; any other error ends the wait
    // with -1.
    if (r == impl_->pid || (r < 0 && errno != EINTR)) {
      impl_->waited = true;
      impl_->raw = status;
      impl_->status = (r == impl_->pid && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
      return impl_->status;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Works from raw because status is -1 for every signal and no longer tells which one it was.
std::string ChildProcess::HowItEnded() const {
  if (!impl_->waited) return "still running";
  const int raw = impl_->raw;
  if (WIFEXITED(raw)) return "exit status " + std::to_string(WEXITSTATUS(raw));
  if (WIFSIGNALED(raw)) {
    const int signal = WTERMSIG(raw);
    const char* name = ::strsignal(signal);
    std::string text = "killed by signal " + std::to_string(signal);
    if (name) {
      std::string lower(name);
      // Turns "Segmentation fault" into "segmentation fault" to fit inside the sentence.
      for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      text += " (" + lower + ")";
    }
    return text;
  }
  return "ended in an unknown way";
}

void ChildProcess::Kill() {
  if (impl_->waited) return;
  ::kill(impl_->pid, SIGKILL);
  Wait();
  // Forces -1 even if the child exited by itself just before the signal. raw is kept, so
  // HowItEnded still tells what really happened.
  impl_->status = -1;
}

std::string CurrentExecutablePath() {
  // Linux names it in /proc; other systems without it fall back to nothing.
  char path[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

std::string FindProgramOnPath(const std::string& name, const std::string& pathVariable) {
  // A name with a slash is already a path, not something to look up.
  if (name.empty() || name.find('/') != std::string::npos) return {};
  std::size_t start = 0;
  // For "/usr/bin:/bin" start goes 0, 9, 14; the last is past the size of 13 and ends the loop.
  while (start <= pathVariable.size()) {
    std::size_t end = pathVariable.find(':', start);
    if (end == std::string::npos) end = pathVariable.size();
    const std::string folder = pathVariable.substr(start, end - start);
    if (!folder.empty() && folder.front() == '/') {
      const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

std::string FindProgramOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  return FindProgramOnPath(name, path ? path : "");
}

}  // namespace qor::cli
