/*
 * Lower-cases the extension byte by byte, so that callers can compare it with plain string
 * equality.
 */
#include "tools/emberlattix/media/file_names.h"

#include <cctype>

namespace qor::cli {

std::string LowerExtension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace qor::cli
