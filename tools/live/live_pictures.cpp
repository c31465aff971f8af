/*
 * Writes pictures to disk as PNG files, each through a temporary file that is renamed at the end,
 * and picks the first free numbered name for a still.
 */
#include "tools/live/live_pictures.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace qor::live {

namespace fs = std::filesystem;

bool WritePngAtomically(const std::string& path, const image::Rgba8Image& picture,
                        std::string* error) {
  const fs::path final(path);
  // For out/a.png this is out/.a.png.part. Staying in the same folder keeps the rename within one
  // file system, where it replaces the name in one step.
  const fs::path part = final.parent_path() / ("." + final.filename().string() + ".part");
  std::error_code ec;
  if (!image::WritePng(part.string(), picture, error)) {
    fs::remove(part, ec);
    return false;
  }
  fs::rename(part, final, ec);
  if (ec) {
    *error = "cannot rename " + part.string() + " to " + path + ": " + ec.message();
    // The message is built before this call because remove overwrites ec.
    fs::remove(part, ec);
    return false;
  }
  return true;
}

std::string NextStillName(const std::string& folder) {
  // A gap is filled first: with 0001 and 0003 present the result is 0002. Four digits are a
  // minimum, so 10000 simply becomes longer.
  for (int n = 1;; ++n) {
    char name[48];
    std::snprintf(name, sizeof name, "emberlattix-still-%04d.png", n);
    std::error_code ec;
    const fs::path candidate = fs::path(folder) / name;
    if (!fs::exists(candidate, ec)) return candidate.string();
  }
}

bool SaveStill(const image::HostPicture& output, image::Background background,
               const std::string& folder, std::string* path, std::string* error) {
  std::error_code ec;
  // An empty folder name skips this step, and the still lands in the current directory.
  if (!folder.empty() && !fs::is_directory(folder, ec) && !fs::create_directories(folder, ec)) {
    *error = "cannot make the folder " + folder + ": " + ec.message();
    return false;
  }
  *path = NextStillName(folder);
  return WritePngAtomically(*path, image::Flatten(output, background), error);
}

}  // namespace qor::live
