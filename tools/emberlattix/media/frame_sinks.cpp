// The render command's outputs.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/emberlattix/media/ffmpeg.h"
#include "tools/emberlattix/media/ffmpeg_run.h"
#include "tools/emberlattix/media/frame_io.h"
#include "tools/image/png_image.h"

namespace qor::cli {
namespace {

namespace fs = std::filesystem;

// Makes a folder and the missing folders above it, remembering which it made, so that a failed
// render can take them away again (deepest first, and only while they are empty).
class MadeFolders {
 public:
  // The missing folders are collected before any is made, because afterwards nothing tells new
  // ones from old. For a/b/c with only a present the list is a/b/c, a/b, the order Remove needs.
  // An empty path succeeds: it is the parent of a bare file name.
  bool Make(const fs::path& folder, std::string* error) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) return true;
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      // A root is its own parent, so without this the walk would not end when even the root does
      // not exist.
      if (p == p.parent_path()) break;
    }
    // create_directories also returns false when it had nothing to make, so the folder itself is
    // asked before this counts as a failure.
    if (!fs::create_directories(folder, ec) && !fs::is_directory(folder)) {
      *error = "cannot make the folder " + folder.string() + ": " + ec.message();
      return false;
    }
    made_.insert(made_.end(), missing.begin(), missing.end());  // deepest first
    return true;
  }
  void Remove() {
    std::error_code ec;
    for (const auto& p : made_) fs::remove(p, ec);  // fails, harmlessly, when not empty
    made_.clear();
  }
  // Called once the output has its final name: with the list empty, a later Remove takes nothing
  // away.
  void Keep() { made_.clear(); }

 private:
  std::vector<fs::path> made_;
};

// The temporary name of a file while it is written: hidden beside its final name.
fs::path PartName(const fs::path& final) {
  // out/frame_00007.png is written as out/.frame_00007.png.part. IsFrameFile does not match that
  // name, so unfinished frames are not counted among the finished ones.
  return final.parent_path() / ("." + final.filename().string() + ".part");
}

bool Rename(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) *error = "cannot rename " + from.string() + " to " + to.string() + ": " + ec.message();
  return !ec;
}

// A file name of the form frame_<digits>.png; its number in *index.
bool IsFrameFile(const std::string& name, long long* index) {
  constexpr const char* kPrefix = "frame_";
  constexpr const char* kSuffix = ".png";
  // Ten is the length of the prefix (6) and the suffix (4) together, so a name that passes has at
  // least one character between them.
  if (name.size() <= 10 || name.rfind(kPrefix, 0) != 0 ||
      name.compare(name.size() - 4, 4, kSuffix) != 0)
    return false;
  const std::string digits = name.substr(6, name.size() - 10);
  // Twelve digits fit a long long, so the conversion below cannot overflow and throw.
  if (digits.size() > 12) return false;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  *index = std::stoll(digits);
  return true;
}

// The frame files in a folder, in name order.
std::vector<std::string> FrameFilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return names;
  // A read error ends the loop, and the names found up to then are returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    long long index = 0;
    const std::string name = it->path().filename().string();
    if (IsFrameFile(name, &index)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The list must not be empty, since its first name is read unconditionally; the callers test for
// that.
std::string DescribeFrameFiles(const fs::path& folder, const std::vector<std::string>& names) {
  std::string text = "the folder " + folder.string() + " holds " + std::to_string(names.size()) +
                     " frame file" + (names.size() == 1 ? "" : "s") + " of an earlier render (" +
                     names.front();
  if (names.size() > 1) text += " .. " + names.back();
  return text + ")";
}

// A finished file may take its final name: without --overwrite only when nothing has that name
// (checked once before the render started, and again here in case a file appeared meanwhile).
bool MayTakeName(const fs::path& final, bool overwrite, std::string* error) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as a name
  // that is taken.
  if (overwrite || !fs::exists(fs::symlink_status(final, ec))) return true;
  *error = final.string() + " appeared while the render ran; it was kept (--overwrite replaces it)";
  return false;
}

// Writes each frame straight away under its part name and notes its index; Commit then renames
// them all. The indices in written_ drive the renaming, the clean-up and the description, so they
// need not be consecutive, which StillsSink relies on.
class PngFolderSink : public FrameSink {
 public:
  PngFolderSink(fs::path folder, image::Background background, MadeFolders made, bool overwrite)
      : folder_(std::move(folder)),
        background_(background),
        made_(std::move(made)),
        overwrite_(overwrite) {}
  ~PngFolderSink() override {
    if (!done_) Abort();
  }

  bool Write(int index, const image::HostPicture& frame, std::string* error) override {
    const fs::path part = PartName(folder_ / FrameFileName(index));
    // Noted before the write, so that Abort also removes what a failed write may have left.
    written_.push_back(index);
    return image::WritePng(part.string(), image::Flatten(frame, background_), error);
  }

  bool Finish(int, std::string*) override { return true; }  // every frame is written already

  bool Commit(int, std::string* error) override {
    // Every name is checked before the first rename, so a name found taken here stops the render
    // while all its frames still have their part names.
    for (int index : written_) {
      if (!MayTakeName(folder_ / FrameFileName(index), overwrite_, error)) {
        Abort();
        return false;
      }
    }
    for (int index : written_) {
      if (!Rename(PartName(folder_ / FrameFileName(index)), folder_ / FrameFileName(index),
                  error)) {
        Abort();
        return false;
      }
    }
    // With --overwrite, the frames of an earlier render that this one did not replace go too:
    // they would read as part of this one. (Without it the render did not start among them.)
    if (overwrite_) {
      // If an earlier render left frames 0 to 119 and this one wrote 0 to 89, files 90 to 119 are
      // removed. This comes after the renames, so a failed rename leaves the old surplus frames in
      // place. A file that cannot be removed does not fail the commit.
      for (const auto& name : FrameFilesIn(folder_)) {
        long long index = 0;
        if (IsFrameFile(name, &index) &&
            std::find(written_.begin(), written_.end(), index) == written_.end()) {
          std::error_code removeError;
          fs::remove(folder_ / name, removeError);
        }
      }
    }
    made_.Keep();
    done_ = true;
    return true;
  }

  void Abort() override {
    std::error_code ec;
    // Part files go first, because Remove can take a folder away only once it is empty. After a
    // Commit done_ is set and made_ is empty, so a late Abort deletes nothing.
    if (!done_)
      for (int index : written_) fs::remove(PartName(folder_ / FrameFileName(index)), ec);
    written_.clear();
    made_.Remove();
    done_ = true;
  }

  std::string Describe(int) const override {
    if (written_.empty()) return folder_.string();
    const std::string first = (folder_ / FrameFileName(written_.front())).string();
    if (written_.size() == 1) return first;
    return first + " .. " + (folder_ / FrameFileName(written_.back())).string();
  }

 private:
  fs::path folder_;
  image::Background background_;
  MadeFolders made_;
  bool overwrite_;
  std::vector<int> written_;
  bool done_ = false;
};

// Every kStillSeconds of host time one frame, and the last one, into a folder of PNG files.
class StillsSink : public FrameSink {
 public:
  StillsSink(std::unique_ptr<FrameSink> folder, int every)
      : folder_(std::move(folder)), every_(std::max(1, every)) {}

  bool Write(int index, const image::HostPicture& frame, std::string* error) override {
    // At 30 fps every_ is 30, so frames 29, 59 and 89 are written as they arrive, the last of each
    // second. A render of 75 frames gets 29 and 59 here and 74 from Finish.
    if ((index + 1) % every_ == 0) {
      lastWritten_ = index;
      return folder_->Write(index, frame, error);
    }
    last_ = frame;  // kept in case it turns out to be the last frame
    return true;
  }
  bool Finish(int frames, std::string* error) override {
    if (finished_) return true;
    // frames must be the number of frames passed to Write, in order from 0: then last_ holds frame
    // frames - 1 whenever that one was not written already. lastWritten_ starts at -1, so a render
    // shorter than one interval still yields its last frame.
    if (frames > 0 && lastWritten_ != frames - 1 && !folder_->Write(frames - 1, last_, error)) {
      folder_->Abort();
      return false;
    }
    // Commit calls Finish again, and this flag keeps the last frame from being written a second
    // time.
    finished_ = true;
    return folder_->Finish(frames, error);
  }
  bool Commit(int frames, std::string* error) override {
    return Finish(frames, error) && folder_->Commit(frames, error);
  }
  void Abort() override { folder_->Abort(); }
  std::string Describe(int frames) const override { return folder_->Describe(frames); }

 private:
  // Its destructor aborts an output that was not committed, so StillsSink needs no destructor of
  // its own.
  std::unique_ptr<FrameSink> folder_;
  int every_;
  int lastWritten_ = -1;
  bool finished_ = false;
  image::HostPicture last_;
};

// A sink whose result is one file: written under its part name while the render runs, given its
// final name only once the render completed, and removed (with the folders made for it) otherwise,
// so that a failed render leaves nothing half-written.
class OneFileSink : public FrameSink {
 public:
  OneFileSink(fs::path file, MadeFolders made, bool overwrite)
      : file_(std::move(file)), made_(std::move(made)), overwrite_(overwrite) {}

  bool Commit(int frames, std::string* error) final {
    // No Abort here: the Finish of each derived class has already cleaned up when it returns
    // false. If it ran before, its finished_ flag makes this call a plain success.
    if (!Finish(frames, error)) return false;
    if (!MayTakeName(file_, overwrite_, error) || !Rename(PartName(file_), file_, error)) {
      Abort();
      return false;
    }
    made_.Keep();
    done_ = true;
    return true;
  }

  void Abort() override {
    std::error_code ec;
    // The part file must be gone before Remove, or the folder made for it would not be empty and
    // would stay.
    if (!done_) fs::remove(PartName(file_), ec);
    made_.Remove();
    done_ = true;
  }

  std::string Describe(int) const override { return file_.string(); }

 protected:
  fs::path file_;
  MadeFolders made_;
  bool overwrite_;
  // Set by both Commit and Abort. The derived destructors test it and call Abort themselves,
  // because in a base destructor the derived part is already gone and VideoSink's override would
  // not run.
  bool done_ = false;
};

// Only the last frame is kept, and written when the render is complete.
class PngFileSink : public OneFileSink {
 public:
  PngFileSink(fs::path file, image::Background background, MadeFolders made, bool overwrite)
      : OneFileSink(std::move(file), std::move(made), overwrite), background_(background) {}
  ~PngFileSink() override {
    if (!done_) Abort();
  }

  bool Write(int, const image::HostPicture& frame, std::string*) override {
    // Each frame replaces the one before; flattening and PNG encoding wait for Finish, so they are
    // done once per render.
    last_ = frame;
    return true;
  }

  bool Finish(int, std::string* error) override {
    if (finished_) return true;
    if (!image::WritePng(PartName(file_).string(), image::Flatten(last_, background_), error)) {
      Abort();
      return false;
    }
    finished_ = true;
    return true;
  }

 private:
  image::Background background_;
  image::HostPicture last_;
  bool finished_ = false;
};

// Pipes each flattened frame to a running ffmpeg that writes the part file. Whether the video is
// good is known only from the exit status, which Finish waits for before the base class may rename
// the file.
class VideoSink : public OneFileSink {
 public:
  VideoSink(fs::path file, image::Background background, MadeFolders made,
            std::unique_ptr<FfmpegRun> run, bool overwrite)
      : OneFileSink(std::move(file), std::move(made), overwrite),
        background_(background),
        run_(std::move(run)) {}
  ~VideoSink() override {
    if (!done_) Abort();
  }

  bool Write(int, const image::HostPicture& frame, std::string* error) override {
    const image::Rgba8Image pixels = image::Flatten(frame, background_);
    if (run_->Process().Write(pixels.pixels.data(), pixels.pixels.size())) return true;
    // A failed write means ffmpeg no longer takes input. Waiting for its exit first gives the real
    // status and lets the log be complete before Messages reads it. The part file stays until
    // Abort or the destructor removes it.
    run_->Process().ClosePipe();
    const int status = run_->Process().Wait();
    *error = "ffmpeg stopped writing " + file_.string() + " (exit status " +
             std::to_string(status) + "): " + run_->Messages();
    return false;
  }

  bool Finish(int, std::string* error) override {
    if (finished_) return true;
    // The closed pipe is how ffmpeg learns that the last frame has come; waiting with it open
    // would leave both sides waiting for each other.
    run_->Process().ClosePipe();
    const int status = run_->Process().Wait();
    if (status != 0) {
      *error = "ffmpeg could not write " + file_.string() + " (exit status " +
               std::to_string(status) + "): " + run_->Messages();
      // Only after the message is built, since Abort destroys the run and with it the log that
      // Messages reads.
      Abort();
      return false;
    }
    // Releases the process and its log before Commit renames the file; Abort then finds run_ null
    // and skips the kill.
    run_.reset();
    finished_ = true;
    return true;
  }

  void Abort() override {
    // ffmpeg is stopped before the base class removes the part file, which it could otherwise
    // still be writing.
    if (run_) run_->Process().Kill();
    run_.reset();
    OneFileSink::Abort();
  }

 private:
  image::Background background_;
  std::unique_ptr<FfmpegRun> run_;
  bool finished_ = false;
};

}  // namespace

std::string FrameFileName(int index) {
  char name[32];
  // Five digits are a minimum, not a limit: 7 gives frame_00007.png and 123456 gives
  // frame_123456.png, which IsFrameFile also accepts.
  std::snprintf(name, sizeof name, "frame_%05d.png", index);
  return name;
}

std::string WhatWouldBeReplaced(const RenderSettings& s) {
  std::string text;
  const auto add = [&](const std::string& what) { text += (text.empty() ? "" : "; ") + what; };
  std::error_code ec;
  if (s.outputKind == OutputKind::kPngFolder) {
    if (const auto frames = FrameFilesIn(s.output); !frames.empty())
      add(DescribeFrameFiles(s.output, frames));
  } else if (fs::exists(fs::symlink_status(s.output, ec)) && !fs::is_directory(s.output, ec)) {
    // A folder under the name of a single-file output is not reported here, since it would not be
    // replaced: OpenFrameSink refuses it even with --overwrite.
    add(s.output + " exists");
  }
  if (!s.stills.empty())
    if (const auto frames = FrameFilesIn(s.stills); !frames.empty())
      add(DescribeFrameFiles(s.stills, frames));
  return text;
}

std::unique_ptr<FrameSink> OpenStillsSink(const RenderSettings& s, std::string* error) {
  const fs::path folder(s.stills);
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    *error = "the stills folder " + s.stills + " exists and is not a folder";
    return nullptr;
  }
  if (const auto frames = FrameFilesIn(folder); !frames.empty() && !s.overwrite) {
    *error = DescribeFrameFiles(folder, frames) + "; --overwrite replaces them";
    return nullptr;
  }
  MadeFolders made;
  if (!made.Make(folder, error)) return nullptr;
  const image::Background background = s.EffectiveBackground();
  // 29.97 fps rounds to every 30th frame. A rate below 0.5 rounds to 0 and is raised to 1, so
  // every frame becomes a still.
  const int every = std::max(1, static_cast<int>(std::lround(kStillSeconds * s.fps)));
  // The folder sink takes over the list of made folders, so it alone decides whether they stay or
  // go.
  return std::make_unique<StillsSink>(
      std::make_unique<PngFolderSink>(folder, background, std::move(made), s.overwrite), every);
}

std::unique_ptr<FrameSink> OpenFrameSink(const RenderSettings& s, const std::string& ffmpeg,
                                         std::string* error) {
  const fs::path output(s.output);
  const image::Background background = s.EffectiveBackground();
  std::error_code ec;
  MadeFolders made;
  if (s.outputKind == OutputKind::kPngFolder) {
    if (fs::exists(output, ec) && !fs::is_directory(output, ec)) {
      *error = "the output " + s.output + " exists and is not a folder";
      return nullptr;
    }
    if (const auto frames = FrameFilesIn(output); !frames.empty() && !s.overwrite) {
      *error = DescribeFrameFiles(output, frames) + "; --overwrite replaces them";
      return nullptr;
    }
    if (!made.Make(output, error)) return nullptr;
    return std::make_unique<PngFolderSink>(output, background, std::move(made), s.overwrite);
  }
  if (fs::is_directory(output, ec)) {
    *error = "the output " + s.output + " is a folder; a file of that name cannot be written";
    return nullptr;
  }
  if (!s.overwrite && fs::exists(fs::symlink_status(output, ec))) {
    *error = s.output + " exists; --overwrite replaces it";
    return nullptr;
  }
  // The parent of a bare name such as clip.mp4 is empty, which Make accepts without making
  // anything.
  if (!made.Make(output.parent_path(), error)) return nullptr;
  if (s.outputKind == OutputKind::kPngFile)
    return std::make_unique<PngFileSink>(output, background, std::move(made), s.overwrite);

  const fs::path part = PartName(output);
  fs::remove(part, ec);  // left by a render that was killed outright
  // The format comes from the final name, because the part name ends in .part. Any output kind
  // other than the two PNG ones must therefore have an extension VideoFormatFor knows, as its
  // result is dereferenced untested. Alpha is asked for only when there is no background to
  // flatten onto.
  const auto arguments =
      VideoEncodeArguments(part.string(), *VideoFormatFor(s.output), s.width, s.height, s.fps,
                           background == image::Background::kNone);
  auto run = FfmpegRun::Start(ffmpeg, arguments, ChildProcess::Direction::kWriteItsInput, error);
  if (!run) {
    // No sink owns the new folders yet, so they are removed by hand here.
    made.Remove();
    return nullptr;
  }
  return std::make_unique<VideoSink>(output, background, std::move(made), std::move(run),
                                     s.overwrite);
}

}  // namespace qor::cli
