// The picture a live host feeds the plugin: the demo picture, a PNG file, a folder of PNG files
// played as a loop, a video file played in real time and looped, or a camera. Pictures are fitted
// to a size that follows the plugin's output; a new size re-opens the input (a video then starts
// again from its beginning, a camera after a short pause).
#pragma once

#include <memory>
#include <string>

#include "tools/emberlattix/media/frame_io.h"
#include "tools/image/host_picture.h"
#include "tools/live/live_settings.h"

namespace qor::live {

class VideoReader;

enum class LiveInputKind { kDemo, kStill, kPngFile, kPngFolder, kVideo, kCamera };

// What kind of input the path names: a character device is a camera, the rest is decided as the
// render command decides. False and a message when it does not exist or is an empty folder.
bool IdentifyLiveInput(const std::string& path, LiveInputKind* kind, std::string* error);

class LiveInput {
 public:
  // Opens the input for pictures of width x height. Null and a message in *error when it cannot
  // be opened (a picture that does not decode, ffmpeg that does not start).
  static std::unique_ptr<LiveInput> Open(const LiveSettings& settings, LiveInputKind kind,
                                         const std::string& ffmpeg, int width, int height,
                                         std::string* error);
  ~LiveInput();

  // The picture at this host time. *changed is false when it is the one delivered before (then
  // *picture is left alone). False and a message when the input failed; a video or camera whose
  // ffmpeg ended is reported once through *error and then holds its last picture.
  bool Next(double seconds, image::HostPicture* picture, bool* changed, std::string* error);

  int Width() const { return width_; }
  int Height() const { return height_; }
  LiveInputKind Kind() const { return kind_; }
  // "the demo picture", "video clip.mp4", "camera /dev/video0", ...
  std::string Describe() const;

 private:
  LiveInput() = default;
  LiveSettings settings_;
  LiveInputKind kind_ = LiveInputKind::kDemo;
  int width_ = 0, height_ = 0;
  std::unique_ptr<cli::FrameSource> source_;  // demo and pictures
  std::unique_ptr<VideoReader> video_;        // videos and cameras
  bool endReported_ = false;
};

}  // namespace qor::live
