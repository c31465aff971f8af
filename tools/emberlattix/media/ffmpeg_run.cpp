/*
 * Starts ffmpeg as a child process whose messages go to a log file of its own, and ties the
 * lifetimes of both to one object. Start picks the log name and launches the process, Messages
 * reads the log back when a caller has to explain a failure, and the destructor ends the process
 * before it deletes the log.
 */
#include "tools/emberlattix/media/ffmpeg_run.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace qor::cli {
namespace {

constexpr size_t kMessageLines = 3;
constexpr size_t kMessageBytes = 600;

}  // namespace

std::string UniqueTemporaryPath(const std::string& prefix, const std::string& suffix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path folder = fs::temp_directory_path(ec);
  if (ec) folder = ".";
  static std::mt19937_64 random{std::random_device{}()};
  for (;;) {
    char letters[13];
    std::uint64_t bits = random();
    // Twelve characters take five bits each, 60 of the 64 drawn; the alphabet has exactly 32
    // entries, so bits & 31 stays within it.
    for (int i = 0; i < 12; ++i, bits >>= 5)
      letters[i] = "abcdefghijklmnopqrstuvwxyz012345"[bits & 31];
    letters[12] = '\0';
    const fs::path candidate = folder / (prefix + letters + suffix);
    if (!fs::exists(candidate, ec)) return candidate.string();
  }
}

std::unique_ptr<FfmpegRun> FfmpegRun::Start(const std::string& ffmpeg,
                                            const std::vector<std::string>& arguments,
                                            ChildProcess::Direction direction, std::string* error) {
  std::unique_ptr<FfmpegRun> run(new FfmpegRun);
  run->log_ = UniqueTemporaryPath("emberlattix-ffmpeg-", ".log");
  ChildProcess::Spec spec{ffmpeg, arguments, direction, run->log_};
  run->process_ = ChildProcess::Start(spec, error);
  if (!run->process_) {
    std::error_code ec;
    std::filesystem::remove(run->log_, ec);
    return nullptr;
  }
  return run;
}

FfmpegRun::~FfmpegRun() {
  if (process_) process_->Kill();
  // The process goes before the log: some platforms refuse to delete a file that is still open.
  process_.reset();
  std::error_code ec;
  if (!log_.empty()) std::filesystem::remove(log_, ec);
}

std::string FfmpegRun::Messages() const {
  std::ifstream file(log_, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    lines.push_back(line);
    if (lines.size() > kMessageLines) lines.erase(lines.begin());
  }
  std::string text;
  for (const auto& l : lines) text += (text.empty() ? "" : "; ") + l;
  // Cuts from the front, so the latest text survives.
  if (text.size() > kMessageBytes) text = "..." + text.substr(text.size() - kMessageBytes);
  return text.empty() ? "no message" : text;
}

}  // namespace qor::cli
