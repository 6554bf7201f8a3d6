/*
 * Gives the benchmark a temporary directory of its own, with named subfolders, and small
 * whole-file helpers that report failure as false. The directory is made at the first
 * ScratchFolder call and removed with its contents at normal exit.
 */
#include "scratch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace zel::bench {
namespace {

class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zel-stores-XXXXXX";
    // mkdtemp() replaces the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data())) path_ = buffer.data();
    // Remembered so that the destructor can tell this process from a forked child.
    owner_ = getpid();
  }
  ~Scratch() {
    // A child spawned by fork alone would otherwise remove the parent's files.
    if (!path_.empty() && getpid() == owner_) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  pid_t owner_;
};

}  // namespace

std::string ScratchFolder(const std::string& name) {
  // One instance serves all callers, so every folder shares one root.
  static Scratch scratch;
  std::string folder = scratch.path() + "/" + name;
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

bool ReadFile(const std::string& path, std::string& contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool WriteFile(const std::string& path, const std::string& contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // Flushing first brings errors in buffered writes into the result.
  return static_cast<bool>(out.flush());
}

bool CopyFile(const std::string& from, const std::string& to) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return !error;
}

}  // namespace zel::bench
