// The render command's inputs.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/emberlattix/media/demo_picture.h"
#include "tools/emberlattix/media/ffmpeg.h"
#include "tools/emberlattix/media/ffmpeg_run.h"
#include "tools/emberlattix/media/file_names.h"
#include "tools/emberlattix/media/frame_io.h"
#include "tools/emberlattix/media/still_pictures.h"
#include "tools/image/png_image.h"

namespace qor::cli {
namespace {

namespace fs = std::filesystem;

// LowerExtension is compared with a lower-case literal, so a name ending in .PNG is meant to count
// as well.
bool IsPngName(const fs::path& path) { return LowerExtension(path) == ".png"; }

// "frame2.png" before "frame10.png": runs of digits compare by their numbers, everything else
// character by character ignoring case; names equal that way fall back to plain order.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (std::isdigit(ca) && std::isdigit(cb)) {
      size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Leading zeros are skipped but the last digit stays, so "007" becomes "7" and "000" becomes
      // "0" rather than an empty run.
      size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      const std::string_view na(a.data() + si, ei - si), nb(b.data() + sj, ej - sj);
      // Without leading zeros the longer run is the larger number, and runs of equal length order
      // the same as text and as numbers. "img007" against "img12" compares "7" with "12" and is
      // decided by length. Nothing is converted to an integer, so a very long run of digits cannot
      // overflow.
      if (na.size() != nb.size()) return na.size() < nb.size();
      if (na != nb) return na < nb;
      i = ei;
      j = ej;
      continue;
    }
    const int la = std::tolower(ca), lb = std::tolower(cb);
    if (la != lb) return la < lb;
    ++i;
    ++j;
  }
  // One name has run out here with no difference found, so the one with less left sorts first. If
  // both ran out, as with "A1" and "a01", plain order decides, which keeps the sort independent of
  // the order the directory lists its entries in.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;
}

// Looks at the folder itself, not its subfolders. A listing error ends the walk and stays in *ec
// while the files found so far are still returned, so *ec has to be checked before the list is
// taken as complete.
std::vector<fs::path> PngFilesIn(const fs::path& folder, std::error_code* ec) {
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, *ec), end; !*ec && it != end; it.increment(*ec)) {
    // A separate error code, so that one entry whose type cannot be read is left out without
    // ending the whole listing.
    std::error_code typeError;
    if (it->is_regular_file(typeError) && IsPngName(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return NaturalLess(a.filename().string(), b.filename().string());
  });
  return files;
}

// Writes *picture only on success; after a failed read it keeps its earlier content.
bool LoadPicture(const fs::path& file, int width, int height, image::HostPicture* picture,
                 std::string* error) {
  image::Rgba8Image image;
  if (!image::ReadPng(file.string(), &image, error)) return false;
  *picture = image::FitPicture(image::PremultiplyForHost(image), width, height);
  return true;
}

// Draws from the time alone and ignores the frame index, reporting a change on every call.
class DemoSource : public FrameSource {
 public:
  DemoSource(int width, int height, const std::string& text) : demo_(width, height, text) {}
  Status Next(int, double seconds, image::HostPicture* picture, bool* changed,
              std::string*) override {
    *picture = demo_.At(seconds);
    *changed = true;
    return Status::kFrame;
  }

 private:
  DemoPicture demo_;
};

// One picture for every frame: a PNG file or a built-in still.
class StillSource : public FrameSource {
 public:
  explicit StillSource(image::HostPicture picture) : picture_(std::move(picture)) {}
  // The first call moves the stored picture out, leaving nothing to deliver again. Later calls
  // report no change and do not touch *picture, so the caller has to keep what it received.
  Status Next(int, double, image::HostPicture* picture, bool* changed, std::string*) override {
    *changed = !delivered_;
    if (!delivered_) *picture = std::move(picture_);
    delivered_ = true;
    return Status::kFrame;
  }

 private:
  image::HostPicture picture_;
  bool delivered_ = false;
};

class PngFolderSource : public FrameSource {
 public:
  PngFolderSource(std::vector<fs::path> files, int width, int height, bool loop)
      : files_(std::move(files)), width_(width), height_(height), loop_(loop) {}
  Status Next(int index, double, image::HostPicture* picture, bool* changed,
              std::string* error) override {
    const int count = static_cast<int>(files_.size());
    // With 5 files, index 7 gives file 2 when looping (7 % 5) and file 4, the last, when holding.
    // The list must not be empty, or the remainder would divide by zero; OpenFrameSource refuses
    // an empty folder before building this source.
    const int file = loop_ ? index % count : std::min(index, count - 1);
    *changed = file != current_;
    if (!*changed) return Status::kFrame;
    if (!LoadPicture(files_[static_cast<size_t>(file)], width_, height_, picture, error))
      return Status::kError;
    // Set only after a successful load, so a file that failed is never taken for the one already
    // delivered.
    current_ = file;
    return Status::kFrame;
  }
  // The number of files, whether or not the source loops past them.
  std::optional<int> Length() const override { return static_cast<int>(files_.size()); }

 private:
  std::vector<fs::path> files_;
  int width_, height_;
  bool loop_;
  // No file has this index, so the first call always loads one.
  int current_ = -1;
};

// Frames decoded by ffmpeg, straight RGBA from its standard output.
class VideoSource : public FrameSource {
 public:
  VideoSource(std::unique_ptr<FfmpegRun> run, std::string path, int width, int height,
              bool untilEnd)
      : run_(std::move(run)), path_(std::move(path)), untilEnd_(untilEnd) {
    frame_.width = width;
    frame_.height = height;
    // The cast comes first so that the product is computed in size_t. The buffer holds exactly one
    // frame, and its size is what Next asks for: 640x360 needs 921600 bytes.
    frame_.pixels.resize(static_cast<size_t>(width) * height * 4);
  }

  Status Next(int, double, image::HostPicture* picture, bool* changed,
              std::string* error) override {
    if (!ended_) {
      // Only a completely filled buffer counts as a frame; a partial one at the end of the output
      // is dropped.
      const size_t got = run_->Process().Read(frame_.pixels.data(), frame_.pixels.size());
      if (got == frame_.pixels.size()) {
        ++decoded_;
        *picture = image::PremultiplyForHost(frame_);
        *changed = true;
        return Status::kFrame;
      }
      // The end of ffmpeg's output: a finished video, or a failure.
      ended_ = true;
      run_->Process().ClosePipe();
      const int status = run_->Process().Wait();
      if (status != 0) {
        *error = "ffmpeg could not decode " + path_ + " (exit status " + std::to_string(status) +
                 "): " + run_->Messages();
        return Status::kError;
      }
      // A clean exit status alone is not enough: ffmpeg may succeed without having delivered a
      // single whole frame.
      if (decoded_ == 0) {
        *error = "ffmpeg found no video frames in " + path_ + ": " + run_->Messages();
        return Status::kError;
      }
    }
    // Later calls come straight here because ended_ skips the read and the exit check. A failure
    // is therefore reported once, and the caller must stop at kError.
    if (untilEnd_) return Status::kEnd;
    *changed = false;  // hold the last frame
    return Status::kFrame;
  }

  bool Close(std::string*) override {
    // Stopped before the end on purpose (the render was shorter, or failed): no fault of ffmpeg.
    run_->Process().Kill();
    return true;
  }

 private:
  std::unique_ptr<FfmpegRun> run_;
  std::string path_;
  bool untilEnd_;
  image::Rgba8Image frame_;
  bool ended_ = false;
  int decoded_ = 0;
};

}  // namespace

// The built-in names are tested before the disk, so a file called "bar" is reached only through a
// path such as "./bar". A folder needs at least one PNG; any other file without a PNG name is
// taken as video, without being opened here.
bool IdentifyInput(const std::string& input, InputKind* kind, std::string* error) {
  if (input.empty() || input == "demo") {
    *kind = InputKind::kDemo;
    return true;
  }
  if (input == "bar" || input == "opaque") {
    *kind = InputKind::kStill;
    return true;
  }
  std::error_code ec;
  const fs::file_status status = fs::status(input, ec);
  if (ec || !fs::exists(status)) {
    *error = "no input file or folder at " + input;
    return false;
  }
  if (fs::is_directory(status)) {
    const auto files = PngFilesIn(input, &ec);
    if (ec) {
      *error = "cannot list the folder " + input + ": " + ec.message();
      return false;
    }
    if (files.empty()) {
      *error = "the folder " + input + " holds no .png files";
      return false;
    }
    *kind = InputKind::kPngFolder;
    return true;
  }
  *kind = IsPngName(input) ? InputKind::kPngFile : InputKind::kVideo;
  return true;
}

std::string DescribeInput(const std::string& input, InputKind kind) {
  switch (kind) {
    case InputKind::kDemo:
      return "the demo picture";
    case InputKind::kStill:
      return "the built-in picture " + input;
    case InputKind::kPngFile:
      return "picture " + input;
    // Lists the folder again, so the count is that of this moment.
    case InputKind::kPngFolder: {
      std::error_code ec;
      return std::to_string(PngFilesIn(input, &ec).size()) + " pictures in folder " + input;
    }
    case InputKind::kVideo:
      break;
  }
  return "video " + input;
}

// Expects the kind IdentifyInput found for the same s.input. A null result means failure.
std::unique_ptr<FrameSource> OpenFrameSource(const RenderSettings& s, InputKind kind,
                                             const std::string& ffmpeg, bool untilEnd,
                                             std::string* error) {
  const bool loop = s.inputEnd == InputEnd::kLoop;
  switch (kind) {
    case InputKind::kDemo:
      return std::make_unique<DemoSource>(s.width, s.height, s.demoText);
    case InputKind::kStill:
      // Any input other than "bar" gets the opaque scene, which relies on IdentifyInput having let
      // only the two names through as kStill.
      return std::make_unique<StillSource>(s.input == "bar"
                                               ? SparseBarPicture(s.width, s.height)
                                               : OpaqueScenePicture(s.width, s.height));
    case InputKind::kPngFile: {
      image::HostPicture picture;
      if (!LoadPicture(s.input, s.width, s.height, &picture, error)) return nullptr;
      return std::make_unique<StillSource>(std::move(picture));
    }
    case InputKind::kPngFolder: {
      std::error_code ec;
      // Listed afresh, since the folder may have changed after IdentifyInput looked at it.
      auto files = PngFilesIn(s.input, &ec);
      if (ec || files.empty()) {
        *error = "the folder " + s.input + " holds no readable .png files";
        return nullptr;
      }
      return std::make_unique<PngFolderSource>(std::move(files), s.width, s.height, loop);
    }
    case InputKind::kVideo:
      break;
  }
  // Playing until the end overrides looping, because a looped input would never reach kEnd. The
  // width and height given here must match those given to VideoSource, which cuts the byte stream
  // into frames by that size alone.
  const auto arguments = VideoDecodeArguments(s.input, s.width, s.height, s.fps, loop && !untilEnd);
  auto run = FfmpegRun::Start(ffmpeg, arguments, ChildProcess::Direction::kReadItsOutput, error);
  if (!run) return nullptr;
  return std::make_unique<VideoSource>(std::move(run), s.input, s.width, s.height, untilEnd);
}

}  // namespace qor::cli
