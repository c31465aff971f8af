/*
 * Hands decoded frames from an ffmpeg process to the drawing thread through a single slot. The
 * thread running Read converts each whole frame and stores it under the mutex; TakeNewest empties
 * the slot. Ended and Stop share stopped_ without a lock, so both belong on one thread.
 */
#include "tools/live/video_reader.h"

#include <utility>

namespace qor::live {

std::unique_ptr<VideoReader> VideoReader::Start(const std::string& ffmpeg,
                                                const std::vector<std::string>& arguments,
                                                int width, int height, std::string* error) {
  std::unique_ptr<VideoReader> reader(new VideoReader);
  reader->width_ = width;
  reader->height_ = height;
  reader->run_ =
      cli::FfmpegRun::Start(ffmpeg, arguments, cli::ChildProcess::Direction::kReadItsOutput, error);
  if (!reader->run_) return nullptr;
  reader->thread_ = std::thread([r = reader.get()] { r->Read(); });
  return reader;
}

VideoReader::~VideoReader() { Stop(); }

void VideoReader::Read() {
  image::Rgba8Image frame{width_, height_, {}};
  // Four bytes per pixel: 1920 x 1080 needs 8,294,400. Casting first keeps the product out of int.
  frame.pixels.resize(static_cast<size_t>(width_) * height_ * 4);
  for (;;) {
    const size_t got = run_->Process().Read(frame.pixels.data(), frame.pixels.size());
    if (got != frame.pixels.size()) break;  // ffmpeg ended, or was stopped
    // Converted before locking, so TakeNewest waits for no more than a move.
    image::HostPicture picture = image::PremultiplyForHost(frame);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      newest_ = std::move(picture);
      fresh_ = true;
    }
    ++frames_;
  }
  ended_.store(true);
}

bool VideoReader::TakeNewest(image::HostPicture* picture) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!fresh_) return false;
  // The caller's old picture lands in newest_, but is not handed out while fresh_ is false.
  std::swap(*picture, newest_);
  fresh_ = false;
  return true;
}

bool VideoReader::Ended(std::string* message) {
  if (!ended_.load()) return false;
  if (!stopped_) {
    // The thread has finished reading; waiting for ffmpeg and reading its log is safe now.
    thread_.join();
    // Makes the destructor's Stop return early, so the thread is not joined twice.
    stopped_ = true;
    run_->Process().ClosePipe();
    const int status = run_->Process().Wait();
    endMessage_ =
        "ffmpeg stopped (exit status " + std::to_string(status) + "): " + run_->Messages();
  }
  *message = endMessage_;
  return true;
}

void VideoReader::Stop() {
  if (stopped_) return;
  stopped_ = true;
  // Killing ffmpeg closes its end of the pipe, so the thread's read returns.
  run_->Process().Kill();
  if (thread_.joinable()) thread_.join();
}

}  // namespace qor::live
