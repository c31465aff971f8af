// A folder of a test's own under the temporary directory, removed with everything in it when the
// object goes. Several worktrees run the suite on one machine at once, so a fixed name would let
// two test processes write into (and delete) each other's files: the name carries random letters
// and the folder is taken only if this process created it. No GL; header-only, so GL-free tests
// use it without linking the GL support library.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace qortest {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    namespace fs = std::filesystem;
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::uint64_t bits = random();
      std::string letters(12, ' ');
      for (char& c : letters) {
        c = "abcdefghijklmnopqrstuvwxyz012345"[bits & 31];
        bits >>= 5;
      }
      const fs::path candidate = base / (prefix + letters);
      std::error_code ec;
      // create_directory reports false when the folder was already there: someone else's.
      if (fs::create_directory(candidate, ec)) {
        path_ = candidate;
        return;
      }
      if (ec)
        throw std::runtime_error("cannot create a folder in " + base.string() + ": " +
                                 ec.message());
    }
    throw std::runtime_error("no free folder name under " + base.string());
  }
  ~ScratchDir() {
    std::error_code ec;
    if (!keep_) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Leaves the folder behind, for a look at what a failed test wrote.
  void Keep() { keep_ = true; }

 private:
  std::filesystem::path path_;
  bool keep_ = false;
};

}  // namespace qortest
