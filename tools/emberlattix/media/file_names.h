// What a file's name says about it: its extension, compared without regard to case, since
// "CLIP.MP4" and "Still.PNG" are what cameras and other programs write.
#pragma once

#include <filesystem>
#include <string>

namespace qor::cli {

// ".png" for "Still.PNG"; empty for a name without an extension.
std::string LowerExtension(const std::filesystem::path& path);

}  // namespace qor::cli
