/*
 * Sorts a path into an input kind, then hands out that input's pictures one call at a time. Open
 * fills exactly one of two members: video_ for videos and cameras, which run through ffmpeg, or
 * source_ for the demo picture and the PNG kinds. Next chooses its path by which of the two is
 * set. A video or camera gives its newest picture whatever host time is asked for, while the other
 * kinds turn the host time into a picture index.
 */
#include "tools/live/live_input.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "tools/emberlattix/media/ffmpeg.h"
#include "tools/emberlattix/media/render_settings.h"
#include "tools/live/video_reader.h"

namespace qor::live {

bool IdentifyLiveInput(const std::string& path, LiveInputKind* kind, std::string* error) {
  std::error_code ec;
  // The device test comes before IdentifyInput, so a camera path never gets there. With ec passed,
  // a path that cannot be examined gives false instead of an exception and falls through to
  // IdentifyInput, which fills in the message.
  if (!path.empty() && std::filesystem::is_character_file(path, ec)) {
    *kind = LiveInputKind::kCamera;
    return true;
  }
  cli::InputKind renderKind;
  if (!cli::IdentifyInput(path, &renderKind, error)) return false;
  switch (renderKind) {
    case cli::InputKind::kDemo:
      *kind = LiveInputKind::kDemo;
      break;
    case cli::InputKind::kStill:
      *kind = LiveInputKind::kStill;
      break;
    case cli::InputKind::kPngFile:
      *kind = LiveInputKind::kPngFile;
      break;
    case cli::InputKind::kPngFolder:
      *kind = LiveInputKind::kPngFolder;
      break;
    case cli::InputKind::kVideo:
      *kind = LiveInputKind::kVideo;
      break;
  }
  return true;
}

std::unique_ptr<LiveInput> LiveInput::Open(const LiveSettings& settings, LiveInputKind kind,
                                           const std::string& ffmpeg, int width, int height,
                                           std::string* error) {
  // The constructor is private, so make_unique could not call it.
  std::unique_ptr<LiveInput> input(new LiveInput);
  input->settings_ = settings;
  input->kind_ = kind;
  input->width_ = width;
  input->height_ = height;
  if (kind == LiveInputKind::kVideo || kind == LiveInputKind::kCamera) {
    const auto arguments = cli::LiveDecodeArguments(settings.input, kind == LiveInputKind::kCamera,
                                                    width, height, settings.fps);
    input->video_ = VideoReader::Start(ffmpeg, arguments, width, height, error);
    if (!input->video_) return nullptr;
    return input;
  }
  // The built-in pictures and PNG files come through the render command's own inputs.
  cli::RenderSettings render;
  render.width = width;
  render.height = height;
  render.fps = settings.fps;
  render.input = settings.input;
  render.demoText = settings.demoText;
  // Next's index keeps growing with host time, so the source has to start over after its last
  // picture instead of stopping there.
  render.inputEnd = cli::InputEnd::kLoop;
  const cli::InputKind renderKind = kind == LiveInputKind::kDemo      ? cli::InputKind::kDemo
                                    : kind == LiveInputKind::kStill   ? cli::InputKind::kStill
                                    : kind == LiveInputKind::kPngFile ? cli::InputKind::kPngFile
                                                                      : cli::InputKind::kPngFolder;
  input->source_ = cli::OpenFrameSource(render, renderKind, ffmpeg, false, error);
  if (!input->source_) return nullptr;
  return input;
}

LiveInput::~LiveInput() {
  if (source_) {
    // Close wants a place for its message, but a destructor has no caller to pass it to.
    std::string ignored;
    source_->Close(&ignored);
  }
}

bool LiveInput::Next(double seconds, image::HostPicture* picture, bool* changed,
                     std::string* error) {
  *changed = false;
  if (video_) {
    *changed = video_->TakeNewest(picture);
    std::string message;
    // The end is looked at only when no new picture came, so a waiting picture is delivered before
    // the end is reported. endReported_ lets the message out once; later calls return true with
    // *changed false, and the caller keeps the picture it has.
    if (!*changed && !endReported_ && video_->Ended(&message)) {
      endReported_ = true;
      *error = (kind_ == LiveInputKind::kCamera ? "the camera " : "the video ") + settings_.input +
               " ended: " + message;
      return false;
    }
    return true;
  }
  // A folder plays one picture per 1/fps seconds of host time, looped.
  const int index = static_cast<int>(std::floor(std::max(0.0, seconds) * settings_.fps));
  // At 30 pictures a second, 0.5 s gives index 15 and 1.99 s gives floor(59.7) = 59. Negative
  // times are raised to 0 first, so the index never falls below the first picture.
  return source_->Next(index, seconds, picture, changed, error) == cli::FrameSource::Status::kFrame;
}

std::string LiveInput::Describe() const {
  switch (kind_) {
    case LiveInputKind::kDemo:
      return "the demo picture";
    case LiveInputKind::kStill:
      return cli::DescribeInput(settings_.input, cli::InputKind::kStill);
    case LiveInputKind::kPngFile:
      return "picture " + settings_.input;
    case LiveInputKind::kPngFolder:
      return cli::DescribeInput(settings_.input, cli::InputKind::kPngFolder);
    case LiveInputKind::kVideo:
      return "video " + settings_.input + " (looped)";
    case LiveInputKind::kCamera:
      break;
  }
  return "camera " + settings_.input;
}

}  // namespace qor::live
