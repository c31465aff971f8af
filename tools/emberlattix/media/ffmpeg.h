// ffmpeg as the render command's video reader and writer: the argument vectors it is started
// with, and the video containers the command can write.
//
// File names reach ffmpeg only as "file:" URLs of absolute paths. ffmpeg reads any argument that
// starts with '-' as an option and any "name:" prefix as a protocol, so a user's file called
// "-y.mp4" or "http:x.mp4" must never be passed bare; with the "file:" prefix the rest is always a
// file name. The reader is further limited to the file protocol, so a crafted playlist cannot
// make it open network addresses or other protocols.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qor::cli {

// The containers the command writes, chosen by the output file's extension.
struct VideoFormat {
  const char* extension;  // lower case, with the dot: ".mp4"
  const char* muxer;      // ffmpeg's -f name
  bool keepsAlpha;        // can hold the picture's alpha (--background none)
};

// The format for an output name, by its extension (any case); none when the name is not a video
// the command writes.
std::optional<VideoFormat> VideoFormatFor(const std::string& path);
// ".mp4, .mov, ..." for messages.
std::string VideoExtensionList();
// ".mov, .webm": the extensions whose format keeps alpha.
std::string AlphaVideoExtensionList();

// The argument an ffmpeg input or output file is passed as: "file:" and the absolute path.
std::string FfmpegFileArgument(const std::string& path);

// A number as ffmpeg reads it (rates, sizes): shortest exact-enough decimal form, "30", "29.97".
std::string FfmpegNumber(double value);

// Arguments that decode any video ffmpeg reads into raw frames on its standard output: straight
// RGBA, 8 bits per channel, top row first, width x height each (scaled to fit with the aspect
// ratio kept, the bars transparent), resampled to fps frames per second. With loop the video
// starts again from the beginning without end.
std::vector<std::string> VideoDecodeArguments(const std::string& path, int width, int height,
                                              double fps, bool loop);

// The same for a live host: a video file is read at its own pace (in real time, not as fast as
// it decodes) and looped; a camera (a V4L2 device such as /dev/video0) is read as it delivers.
// Frames come out as above.
std::vector<std::string> LiveDecodeArguments(const std::string& path, bool camera, int width,
                                             int height, double fps);

// Arguments that encode raw frames from its standard input (straight RGBA, 8 bits, top row first,
// width x height at fps) into the file path, in the given format. With alpha the frames' alpha
// is kept (only for formats that keep it); otherwise the frames must be opaque. Formats whose
// chroma subsampling needs even sizes get a one-pixel pad where a side is odd.
std::vector<std::string> VideoEncodeArguments(const std::string& path, const VideoFormat& format,
                                              int width, int height, double fps, bool alpha);

}  // namespace qor::cli
