#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "tools/live/stderr_capture.h"

namespace qor::live {

struct StderrCapture::Impl {
  int original = -1;  // where standard error went before
  int readEnd = -1;
  std::string marker;
  std::thread thread;
  mutable std::mutex mutex;
  std::string latest;  // guarded by mutex
  std::string partial;  // the thread's own

  void Pass() {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(readEnd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // every writer closed: standard error was put back
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(original, buffer + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;  // the original stream is gone; keep reading so writers never block
        done += w;
      }
      partial.append(buffer, static_cast<size_t>(n));
      for (size_t end; (end = partial.find('\n')) != std::string::npos;) {
        std::string line = partial.substr(0, end);
        partial.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find(marker) != std::string::npos) {
          std::lock_guard<std::mutex> lock(mutex);
          latest = std::move(line);
        }
      }
      // A line without an end for this long is not a timer line: do not hold it forever.
      if (partial.size() > 65536) partial.clear();
    }
  }
};

StderrCapture::StderrCapture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<StderrCapture> StderrCapture::Start(const std::string& marker,
                                                    std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->marker = marker;
  int fds[2] = {-1, -1};
  if (::pipe(fds) != 0) {
    *error = std::string("cannot make a pipe for standard error: ") + std::strerror(errno);
    return nullptr;
  }
  std::fflush(stderr);
  impl->original = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (impl->original < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
    *error = std::string("cannot redirect standard error: ") + std::strerror(errno);
    if (impl->original >= 0) ::close(impl->original);
    ::close(fds[0]);
    ::close(fds[1]);
    return nullptr;
  }
  ::close(fds[1]);  // standard error is now the only write end
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  impl->readEnd = fds[0];
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->Pass(); });
  return std::unique_ptr<StderrCapture>(new StderrCapture(std::move(impl)));
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  // Pointing standard error back closes the pipe's last write end (children we started hold
  // none: our descriptors are close-on-exec, and their standard error is a log file); the thread
  // reads what is left, then sees the end.
  ::dup2(impl_->original, STDERR_FILENO);
  impl_->thread.join();
  ::close(impl_->readEnd);
  ::close(impl_->original);
}

std::string StderrCapture::LatestMarkedLine() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->latest;
}

}  // namespace qor::live
