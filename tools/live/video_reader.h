// A video or camera for a live host: ffmpeg decodes it in its own process, and a thread of ours
// reads its frames as they come and keeps only the newest. The window takes that one whenever it
// draws, so a slow frame never makes the picture lag behind the camera or the clip play slower;
// frames that come while one is drawn are dropped, as a live host drops them.
//
// Only the reading thread reads ffmpeg's pipe; stopping kills ffmpeg from the window's thread,
// which ends the read, and only then is the thread joined and ffmpeg waited for.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/emberlattix/media/ffmpeg_run.h"
#include "tools/image/host_picture.h"

namespace qor::live {

class VideoReader {
 public:
  // Starts ffmpeg with arguments that write raw RGBA frames of width x height. Null and a message
  // in *error when it cannot be started.
  static std::unique_ptr<VideoReader> Start(const std::string& ffmpeg,
                                            const std::vector<std::string>& arguments, int width,
                                            int height, std::string* error);
  ~VideoReader();  // stops ffmpeg and the thread
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // The newest frame (premultiplied, bottom row first) if one came since the last call.
  bool TakeNewest(image::HostPicture* picture);
  // Frames received so far.
  long long Frames() const { return frames_.load(); }
  // True once ffmpeg's output has ended (it failed, or the device went away); *message then says
  // what ffmpeg reported.
  bool Ended(std::string* message);

 private:
  VideoReader() = default;
  void Read();
  void Stop();

  std::unique_ptr<cli::FfmpegRun> run_;
  int width_ = 0, height_ = 0;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  std::atomic<long long> frames_{0};
  std::mutex mutex_;
  image::HostPicture newest_;  // guarded by mutex_
  bool fresh_ = false;         // guarded by mutex_
  bool stopped_ = false;
  std::string endMessage_;
};

}  // namespace qor::live
