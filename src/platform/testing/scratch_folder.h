// A scratch folder for the platform's unit tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace tovren {

/// A new folder in the temporary folder, removed with all it holds at the
/// end of the test.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::random_device seed;
    root_ = std::filesystem::temp_directory_path() / ("tovren-platform-" + std::to_string(seed()));
    std::filesystem::create_directory(root_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

/// Makes an empty file at `path`.
inline void touch(const std::filesystem::path& path) {
  std::ofstream{path};
}

}  // namespace tovren
