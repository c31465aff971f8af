// Where the render command's frames come from and where they go. Inputs (the demo picture, a PNG
// file, a folder of PNG files, a video through ffmpeg) deliver host pictures at the output size;
// outputs (numbered PNG files, one PNG file, a video through ffmpeg) take the plugin's output.
//
// Outputs never show a half-made result under their final name: everything is written under
// temporary names in the output's own folder (so the final rename stays on one file system) and
// renamed when the render is complete; a failed or interrupted render removes what it wrote.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tools/emberlattix/media/render_settings.h"
#include "tools/image/host_picture.h"

namespace qor::cli {

enum class InputKind { kDemo, kStill, kPngFile, kPngFolder, kVideo };

// What kind of input settings.input names; false and a message when it does not exist or is a
// folder without PNG files. Three names are built in: "demo" (also the empty name), and the
// stills "bar" and "opaque" (still_pictures.h); a file of one of those names is read as "./bar".
bool IdentifyInput(const std::string& input, InputKind* kind, std::string* error);
// "the demo picture", "the built-in picture bar", "picture x.png", "12 pictures in folder f",
// "video v.mp4".
std::string DescribeInput(const std::string& input, InputKind kind);

class FrameSource {
 public:
  enum class Status { kFrame, kEnd, kError };
  virtual ~FrameSource() = default;
  // The input for frame index (at that many seconds of host time), fitted to the output size,
  // into *picture. *changed is false when the picture is the same as the previous one, and then
  // *picture is left as it was (a still is converted and uploaded once). kEnd: a video read to
  // its end has no more frames.
  virtual Status Next(int index, double seconds, image::HostPicture* picture, bool* changed,
                      std::string* error) = 0;
  // Frames the input has of its own: the files of a folder; none otherwise.
  virtual std::optional<int> Length() const { return std::nullopt; }
  // Stops reading (a reader still running is stopped). False and a message when the input
  // failed in a way the frames did not show.
  virtual bool Close(std::string* /*error*/) { return true; }
};

// Opens the input. With loop set an input shorter than the render starts again, else its last
// picture is held; a video is read once to its end when the render length is not given
// (untilEnd). Undecodable pictures and videos fail here or at the frame that needs them.
std::unique_ptr<FrameSource> OpenFrameSource(const RenderSettings& settings, InputKind kind,
                                             const std::string& ffmpeg, bool untilEnd,
                                             std::string* error);

class FrameSink {
 public:
  // A sink that is neither committed nor aborted aborts.
  virtual ~FrameSink() = default;
  // The plugin's output for frame index (premultiplied, as read back from the host's target).
  virtual bool Write(int index, const image::HostPicture& frame, std::string* error) = 0;
  // Completes the output under its temporary names (the last still, the PNG file, the video
  // once ffmpeg has finished it). False and a message (and nothing left behind) when that fails.
  // Separate from Commit so that a render with several outputs publishes none of them when one
  // cannot be finished.
  virtual bool Finish(int frames, std::string* error) = 0;
  // Makes the finished output appear under its name (finishing it first if that was not done).
  // False and a message (and nothing left behind) when that fails.
  virtual bool Commit(int frames, std::string* error) = 0;
  // Removes everything written so far, including folders the sink made.
  virtual void Abort() = 0;
  // Where the committed result is: "out/frame_00000.png .. out/frame_00089.png", "demo.mp4".
  virtual std::string Describe(int frames) const = 0;
};

// The files an output or a stills folder would replace: the file itself, or the frame files
// (frame_*.png) an output or stills folder holds from an earlier render. Without --overwrite a
// render refuses to start when there is one, and the sinks refuse to open; with it they are
// replaced, and frame files that this render does not write are removed once it is complete, so
// that a folder never mixes two renders. Empty when nothing would be replaced; the message says
// what is there otherwise.
std::string WhatWouldBeReplaced(const RenderSettings& settings);

std::unique_ptr<FrameSink> OpenFrameSink(const RenderSettings& settings, const std::string& ffmpeg,
                                         std::string* error);

// --stills: one frame every kStillSeconds of host time, and the last frame, as PNG files in the
// folder settings.stills (their names keep the frame numbers), on the main output's background:
// snapshots of a video look like the video.
inline constexpr double kStillSeconds = 1.0;
std::unique_ptr<FrameSink> OpenStillsSink(const RenderSettings& settings, std::string* error);

// The file name of a frame in an output folder: frame_00000.png, frame_00001.png, ...
std::string FrameFileName(int index);

}  // namespace qor::cli
