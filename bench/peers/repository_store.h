// The platform's settings repository (ZELSettingRepository) on one user file and no admin layer,
// opened outside the process-wide registry so that every open reads and parses its file anew.
#pragma once

#include <memory>
#include <string>

#include "ZELSettingRepository.h"
#include "scratch.h"
#include "workload.h"
#include "zel_test_seams.h"

namespace zel::bench {

class RepositoryStore {
 public:
  static constexpr const char* kName = "repository";
  static constexpr const char* kExtension = ".settings";
  using Key = std::string;
  static Key MakeKey(const std::string& key) { return key; }

  static bool Write(const Workload& workload, const std::string& path) {
    return WriteFile(path, RepositoryFileText(workload));
  }

  // The repository of <folder>/<name>.settings.
  bool Open(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    const std::string name = path.substr(slash + 1, path.size() - slash - 1 - std::string(kExtension).size());
    repository_.reset(zel::testing::OpenIsolatedRepository(name.c_str(), folder.c_str(), ""));
    return repository_ != nullptr;
  }
  double Get(const Key& key) const {
    double value = 0;
    repository_->ReadSetting(key.c_str(), &value, 1);
    return value;
  }
  void Set(const Key& key, double value) { repository_->WriteSetting(key.c_str(), &value, 1, 0); }
  bool Save() { return repository_->SaveRepository() == 0; }

 private:
  std::unique_ptr<ZELSettingRepository> repository_;
};

}  // namespace zel::bench
