// The render command's outputs.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/emberlattix/ffmpeg.h"
#include "tools/emberlattix/ffmpeg_run.h"
#include "tools/emberlattix/frame_io.h"
#include "tools/image/png_image.h"

namespace qor::cli {
namespace {

namespace fs = std::filesystem;

// Makes a folder and the missing folders above it, remembering which it made, so that a failed
// render can take them away again (deepest first, and only while they are empty).
class MadeFolders {
 public:
  // An empty path, as parent_path() gives for a bare file name, stands for the current folder and
  // needs no work. A folder that already exists is not recorded, so Remove never touches it.
  bool Make(const fs::path& folder, std::string* error) {
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) return true;
    std::vector<fs::path> missing;
    // The missing folders must be listed before creation, since afterwards they look like any
    // other. With only a present, a/b/c yields a/b/c and then a/b.
    for (fs::path p = folder; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
      missing.push_back(p);
      // A root is its own parent, so without this stop a root that does not exist would loop
      // forever.
      if (p == p.parent_path()) break;
    }
    // create_directories also answers false when it had nothing to create, for example because
    // another process was quicker, so only a folder that is still absent counts as failure.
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
  // Called once the output is complete: with the list forgotten, a later Remove does nothing.
  void Keep() { made_.clear(); }

 private:
  std::vector<fs::path> made_;
};

// The temporary name of a file while it is written: hidden beside its final name.
fs::path PartName(const fs::path& final) {
  // frame_00012.png becomes .frame_00012.png.part. Staying in the same folder keeps the later
  // rename within one file system.
  return final.parent_path() / ("." + final.filename().string() + ".part");
}

// An existing file under the new name is replaced, which is how a repeated render overwrites its
// earlier output.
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
  // Prefix and suffix take 6 + 4 characters, so a name of 10 or fewer has no room for a digit.
  if (name.size() <= 10 || name.rfind(kPrefix, 0) != 0 ||
      name.compare(name.size() - 4, 4, kSuffix) != 0)
    return false;
  const std::string digits = name.substr(6, name.size() - 10);
  // Twelve digits fit a long long easily, so std::stoll below cannot throw for being out of range.
  if (digits.size() > 12) return false;
  for (char c : digits)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  *index = std::stoll(digits);
  return true;
}

// Writes each frame to disk at once under its part name and gives the final names in Commit. Until
// then an aborted render leaves frames already in the folder as they were.
class PngFolderSink : public FrameSink {
 public:
  PngFolderSink(fs::path folder, image::Background background, MadeFolders made)
      : folder_(std::move(folder)), background_(background), made_(std::move(made)) {}
  ~PngFolderSink() override {
    // A sink dropped without Commit, for instance after a failed Write, cleans up after itself
    // here.
    if (!done_) Abort();
  }

  bool Write(int index, const image::HostPicture& frame, std::string* error) override {
    const fs::path part = PartName(folder_ / FrameFileName(index));
    // Recorded before the write, so that Abort also removes a part file that was only half
    // written.
    written_.push_back(index);
    return image::WritePng(part.string(), image::Flatten(frame, background_), error);
  }

  bool Commit(int, std::string* error) override {
    // All renames come before the removal of old frames below, so a failed rename deletes none of
    // them.
    for (int index : written_) {
      if (!Rename(PartName(folder_ / FrameFileName(index)), folder_ / FrameFileName(index),
                  error)) {
        Abort();
        return false;
      }
    }
    // Frames of an earlier render into the same folder would read as part of this one.
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      long long index = 0;
      // Only names of the frame pattern are candidates; other files in the folder stay. If frames
      // 0 to 9 were written, an old frame_00010.png goes.
      if (IsFrameFile(it->path().filename().string(), &index) &&
          std::find(written_.begin(), written_.end(), index) == written_.end()) {
        std::error_code removeError;
        fs::remove(it->path(), removeError);
      }
    }
    made_.Keep();
    done_ = true;
    return true;
  }

  void Abort() override {
    std::error_code ec;
    // Part files go before the folders, because made_.Remove() can only take away empty ones.
    if (!done_)
      for (int index : written_) fs::remove(PartName(folder_ / FrameFileName(index)), ec);
    written_.clear();
    made_.Remove();
    done_ = true;
  }

  std::string Describe(int) const override {
    // written_ is in the order of writing, so its ends name the first and last file. With nothing
    // written the folder stands in.
    if (written_.empty()) return folder_.string();
    const std::string first = (folder_ / FrameFileName(written_.front())).string();
    if (written_.size() == 1) return first;
    return first + " .. " + (folder_ / FrameFileName(written_.back())).string();
  }

 private:
  fs::path folder_;
  image::Background background_;
  MadeFolders made_;
  std::vector<int> written_;
  bool done_ = false;
};

// Every kStillSeconds of host time one frame, and the last one, into a folder of PNG files.
class StillsSink : public FrameSink {
 public:
  // At least 1, since Write divides by it. No destructor is needed for clean-up: the owned folder
  // sink aborts itself when destroyed uncommitted.
  StillsSink(std::unique_ptr<FrameSink> folder, int every)
      : folder_(std::move(folder)), every_(std::max(1, every)) {}

  bool Write(int index, const image::HostPicture& frame, std::string* error) override {
    // Counting from index + 1 puts the frame at the end of each stretch: with every_ 30, indexes
    // 29 and 59 are written, not 0.
    if ((index + 1) % every_ == 0) {
      lastWritten_ = index;
      return folder_->Write(index, frame, error);
    }
    last_ = frame;  // kept in case it turns out to be the last frame
    return true;
  }
  bool Commit(int frames, std::string* error) override {
    // With every_ 30 and 70 frames, index 59 was the last one written, so index 69 is added from
    // last_. With 60 frames nothing is added. This relies on Write having been given the frames in
    // order without gaps.
    if (frames > 0 && lastWritten_ != frames - 1 && !folder_->Write(frames - 1, last_, error)) {
      folder_->Abort();
      return false;
    }
    return folder_->Commit(frames, error);
  }
  void Abort() override { folder_->Abort(); }
  std::string Describe(int frames) const override { return folder_->Describe(frames); }

 private:
  std::unique_ptr<FrameSink> folder_;
  int every_;
  int lastWritten_ = -1;
  image::HostPicture last_;
};

// Only the last frame is kept, and written when the render is complete.
class PngFileSink : public FrameSink {
 public:
  PngFileSink(fs::path file, image::Background background, MadeFolders made)
      : file_(std::move(file)), background_(background), made_(std::move(made)) {}
  ~PngFileSink() override {
    if (!done_) Abort();
  }

  bool Write(int, const image::HostPicture& frame, std::string*) override {
    // Nothing reaches the disk before Commit, so Abort has only folders to take back.
    last_ = frame;
    return true;
  }

  bool Commit(int, std::string* error) override {
    const fs::path part = PartName(file_);
    if (!image::WritePng(part.string(), image::Flatten(last_, background_), error) ||
        !Rename(part, file_, error)) {
      std::error_code ec;
      // The part file must go before Abort, or its folder would not be empty and would stay
      // behind.
      fs::remove(part, ec);
      Abort();
      return false;
    }
    made_.Keep();
    done_ = true;
    return true;
  }

  void Abort() override {
    made_.Remove();
    done_ = true;
  }

  std::string Describe(int) const override { return file_.string(); }

 private:
  fs::path file_;
  image::Background background_;
  MadeFolders made_;
  image::HostPicture last_;
  bool done_ = false;
};

// Feeds flattened frames to a running ffmpeg, which writes the part file. The final name appears
// only after ffmpeg has exited with status 0.
class VideoSink : public FrameSink {
 public:
  VideoSink(fs::path file, image::Background background, MadeFolders made,
            std::unique_ptr<FfmpegRun> run)
      : file_(std::move(file)),
        background_(background),
        made_(std::move(made)),
        run_(std::move(run)) {}
  ~VideoSink() override {
    if (!done_) Abort();
  }

  bool Write(int, const image::HostPicture& frame, std::string* error) override {
    const image::Rgba8Image pixels = image::Flatten(frame, background_);
    if (run_->Process().Write(pixels.pixels.data(), pixels.pixels.size())) return true;
    // A refused write means ffmpeg no longer reads. Its input is closed and its exit awaited
    // first, so that the message can carry the exit status.
    run_->Process().ClosePipe();
    const int status = run_->Process().Wait();
    *error = "ffmpeg stopped writing " + file_.string() + " (exit status " +
             std::to_string(status) + "): " + run_->Messages();
    return false;
  }

  bool Commit(int, std::string* error) override {
    // Closing the pipe is the end of input that lets ffmpeg finish the file. Waiting first would
    // hang, with ffmpeg still expecting frames.
    run_->Process().ClosePipe();
    const int status = run_->Process().Wait();
    const fs::path part = PartName(file_);
    if (status != 0) {
      *error = "ffmpeg could not write " + file_.string() + " (exit status " +
               std::to_string(status) + "): " + run_->Messages();
      Abort();
      return false;
    }
    if (!Rename(part, file_, error)) {
      Abort();
      return false;
    }
    run_.reset();
    made_.Keep();
    done_ = true;
    return true;
  }

  void Abort() override {
    // The process is stopped before its file is removed, as it could otherwise still be writing
    // it. run_ is already empty after a Commit or an earlier Abort.
    if (run_) run_->Process().Kill();
    run_.reset();
    std::error_code ec;
    fs::remove(PartName(file_), ec);
    made_.Remove();
    done_ = true;
  }

  std::string Describe(int) const override { return file_.string(); }

 private:
  fs::path file_;
  image::Background background_;
  MadeFolders made_;
  std::unique_ptr<FfmpegRun> run_;
  bool done_ = false;
};

}  // namespace

std::string FrameFileName(int index) {
  char name[32];
  // Zero padding makes names sort in frame order up to 99999. Five digits are a minimum: index
  // 100000 gives frame_100000.png, which IsFrameFile accepts too.
  std::snprintf(name, sizeof name, "frame_%05d.png", index);
  return name;
}

std::unique_ptr<FrameSink> OpenStillsSink(const RenderSettings& s, std::string* error) {
  const fs::path folder(s.stills);
  std::error_code ec;
  if (fs::exists(folder, ec) && !fs::is_directory(folder, ec)) {
    *error = "the stills folder " + s.stills + " exists and is not a folder";
    return nullptr;
  }
  MadeFolders made;
  if (!made.Make(folder, error)) return nullptr;
  const image::Background background = s.EffectiveBackground();
  // Seconds become a frame count here; a rate so low that it rounds to 0 still gives 1, meaning
  // every frame.
  const int every = std::max(1, static_cast<int>(std::lround(kStillSeconds * s.fps)));
  return std::make_unique<StillsSink>(
      std::make_unique<PngFolderSink>(folder, background, std::move(made)), every);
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
    if (!made.Make(output, error)) return nullptr;
    // The sink takes over the record of made folders, and with it the duty to remove or keep them.
    return std::make_unique<PngFolderSink>(output, background, std::move(made));
  }
  if (fs::is_directory(output, ec)) {
    *error = "the output " + s.output + " is a folder; a file of that name cannot be written";
    return nullptr;
  }
  if (!made.Make(output.parent_path(), error)) return nullptr;
  if (s.outputKind == OutputKind::kPngFile)
    return std::make_unique<PngFileSink>(output, background, std::move(made));

  const fs::path part = PartName(output);
  fs::remove(part, ec);  // left by a render that was killed outright
  // The format is looked up from the final name, because the part name ends in .part.
  const auto arguments =
      VideoEncodeArguments(part.string(), *VideoFormatFor(s.output), s.width, s.height, s.fps,
                           background == image::Background::kNone);
  auto run = FfmpegRun::Start(ffmpeg, arguments, ChildProcess::Direction::kWriteItsInput, error);
  if (!run) {
    // No sink exists yet to do this, and MadeFolders removes nothing on its own when destroyed.
    made.Remove();
    return nullptr;
  }
  return std::make_unique<VideoSink>(output, background, std::move(made), std::move(run));
}

}  // namespace qor::cli
