// StandardErrorCapture, written once for both C runtimes: POSIX names dup/dup2/fileno, the
// Windows runtime the same functions with a leading underscore.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/emberlattix/console.h"

#if defined(_WIN32)
#include <io.h>
// Sends what the process writes to descriptor 2 into a temporary file and hands it back as a
// string. Begin keeps a duplicate of the old descriptor in saved_, where a value of 0 or more
// means a capture is running. End puts that duplicate back and reads the file from its start; the
// destructor ends a capture left open.
#define QOR_DUP _dup
#define QOR_DUP2 _dup2
#define QOR_CLOSE _close
#define QOR_FILENO _fileno
#else
#include <unistd.h>
#define QOR_DUP ::dup
#define QOR_DUP2 ::dup2
#define QOR_CLOSE ::close
#define QOR_FILENO ::fileno
#endif

namespace qor::cli {

StandardErrorCapture::~StandardErrorCapture() {
  if (saved_ >= 0) End();
}

bool StandardErrorCapture::Begin(std::string* error) {
  if (saved_ >= 0) {
    *error = "standard error is captured already";
    return false;
  }
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    *error = std::string("no temporary file for standard error: ") + std::strerror(errno);
    return false;
  }
  // Text still buffered belongs to the old target, not to the capture.
  std::fflush(stderr);
  const int saved = QOR_DUP(2);
  if (saved < 0 || QOR_DUP2(QOR_FILENO(file), 2) < 0) {
    if (saved >= 0) QOR_CLOSE(saved);
    std::fclose(file);
    *error = "standard error cannot be redirected";
    return false;
  }
  saved_ = saved;
  file_ = file;
  return true;
}

std::string StandardErrorCapture::End() {
  if (saved_ < 0) return {};
  // Flushed while descriptor 2 still names the temporary file, or the last buffered text would
  // miss the capture.
  std::fflush(stderr);
  QOR_DUP2(saved_, 2);
  QOR_CLOSE(saved_);
  saved_ = -1;
  auto* file = static_cast<std::FILE*>(file_);
  file_ = nullptr;
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), file)) > 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

}  // namespace qor::cli
