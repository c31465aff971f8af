// Pictures the live window saves: stills of the output (the S key) and screenshots of the whole
// window. Each is written under a temporary name beside its final one and renamed when complete,
// so a failure never leaves half a file.
#pragma once

#include <string>

#include "tools/image/host_picture.h"
#include "tools/image/png_image.h"

namespace qor::live {

bool WritePngAtomically(const std::string& path, const image::Rgba8Image& picture,
                        std::string* error);

// The first emberlattix-still-NNNN.png of the folder that does not exist yet.
std::string NextStillName(const std::string& folder);

// The output as shown (over the background) into the folder's next still, making the folder if
// needed. *path names the file written.
bool SaveStill(const image::HostPicture& output, image::Background background,
               const std::string& folder, std::string* path, std::string* error);

}  // namespace qor::live
