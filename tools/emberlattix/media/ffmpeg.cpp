#include "tools/emberlattix/media/ffmpeg.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tools/emberlattix/media/file_names.h"

namespace qor::cli {
namespace {

constexpr VideoFormat kFormats[] = {
    {".mp4", "mp4", false},      {".m4v", "mp4", false},  {".mov", "mov", true},
    {".mkv", "matroska", false}, {".webm", "webm", true}, {".gif", "gif", false},
};

std::string Size(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// The filter that pads odd sides to even ones (yuv 4:2:0 needs even sizes); empty when both are
// even already.
std::string EvenPad(int width, int height) {
  if (width % 2 == 0 && height % 2 == 0) return {};
  return "pad=" + std::to_string(width + width % 2) + ":" + std::to_string(height + height % 2);
}

}  // namespace

std::optional<VideoFormat> VideoFormatFor(const std::string& path) {
  const std::string extension = LowerExtension(path);
  for (const VideoFormat& f : kFormats)
    if (extension == f.extension) return f;
  return std::nullopt;
}

std::string VideoExtensionList() {
  std::string list;
  for (const VideoFormat& f : kFormats)
    list += (list.empty() ? "" : ", ") + std::string(f.extension);
  return list;
}

std::string AlphaVideoExtensionList() {
  std::string list;
  for (const VideoFormat& f : kFormats)
    if (f.keepsAlpha) list += (list.empty() ? "" : ", ") + std::string(f.extension);
  return list;
}

std::string FfmpegFileArgument(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  // Forward slashes serve ffmpeg on every platform and keep the URL free of escapes.
  return "file:" + absolute.lexically_normal().generic_string();
}

std::string FfmpegNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

namespace {

// What follows the input: the first video stream fitted to the size as raw RGBA on the standard
// output.
void AppendRawFrameOutput(std::vector<std::string>* args, int width, int height, double fps) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  // Only the first video stream; sound, subtitles and data are not read at all.
  args->insert(args->end(), {"-map", "0:v:0", "-an", "-sn", "-dn"});
  const std::string filter = "fps=" + FfmpegNumber(fps) + ",scale=" + w + ":" + h +
                             ":force_original_aspect_ratio=decrease:flags=bicubic,format=rgba," +
                             "pad=" + w + ":" + h + ":(ow-iw)/2:(oh-ih)/2:color=black@0";
  args->insert(args->end(), {"-vf", filter, "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
}

}  // namespace

std::vector<std::string> VideoDecodeArguments(const std::string& path, int width, int height,
                                              double fps, bool loop) {
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error"};
  if (loop) args.insert(args.end(), {"-stream_loop", "-1"});
  args.insert(args.end(), {"-protocol_whitelist", "file", "-i", FfmpegFileArgument(path)});
  AppendRawFrameOutput(&args, width, height, fps);
  return args;
}

std::vector<std::string> LiveDecodeArguments(const std::string& path, bool camera, int width,
                                             int height, double fps) {
  std::vector<std::string> args = {"-hide_banner", "-nostdin", "-loglevel", "error"};
  if (camera) {
    // The device demuxer opens the path itself (no protocol, so no "file:" prefix); an absolute
    // path cannot be mistaken for an option or a protocol either.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    args.insert(args.end(), {"-f", "v4l2", "-i", absolute.lexically_normal().generic_string()});
  } else {
    // -re: frames at the video's own rate, so the clip plays at its speed however fast it decodes.
    args.insert(args.end(), {"-re", "-stream_loop", "-1", "-protocol_whitelist", "file", "-i",
                             FfmpegFileArgument(path)});
  }
  AppendRawFrameOutput(&args, width, height, fps);
  return args;
}

std::vector<std::string> VideoEncodeArguments(const std::string& path, const VideoFormat& format,
                                              int width, int height, double fps, bool alpha) {
  std::vector<std::string> args = {
      "-hide_banner", "-nostdin",        "-loglevel", "error",  "-f",
      "rawvideo",     "-pix_fmt",        "rgba",      "-s",     Size(width, height),
      "-framerate",   FfmpegNumber(fps), "-i",        "pipe:0", "-an"};
  const std::string muxer = format.muxer;
  const std::string pad = EvenPad(width, height);
  if (muxer == "gif") {
    // One palette made from the whole clip, then used for every frame.
    args.insert(args.end(),
                {"-filter_complex", "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse",
                 "-loop", "0"});
  } else if (muxer == "webm") {
    if (!pad.empty()) args.insert(args.end(), {"-vf", pad});
    args.insert(args.end(), {"-c:v", "libvpx-vp9", "-pix_fmt", alpha ? "yuva420p" : "yuv420p",
                             "-crf", "30", "-b:v", "0", "-row-mt", "1", "-cpu-used", "4"});
  } else if (muxer == "mov" && alpha) {
    // ProRes 4444 keeps the alpha at full resolution; editors read it everywhere.
    args.insert(args.end(),
                {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"});
  } else {
    if (!pad.empty()) args.insert(args.end(), {"-vf", pad});
    // H.264 in yuv420p: what every player and browser plays.
    args.insert(args.end(),
                {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p"});
    if (muxer == "mp4" || muxer == "mov") args.insert(args.end(), {"-movflags", "+faststart"});
  }
  args.insert(args.end(), {"-f", muxer, "-y", FfmpegFileArgument(path)});
  return args;
}

}  // namespace qor::cli
