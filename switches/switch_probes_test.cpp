// The interposed platform and interactive-interfaces functions behind switch_probes.h.
#include "switch_probes.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

// The executable is built with hidden visibility; these definitions must be visible to the
// libraries to take the place of the real ones.
#pragma GCC visibility push(default)
#include "ZELGetEnvValue.h"
#include "ZELUILevelManager.h"
#pragma GCC visibility pop

namespace zel::switches::test {
namespace {

std::atomic<LookupRecorder*> g_recorder{nullptr};
std::atomic<LevelScript*> g_script{nullptr};

template <class Function>
Function Real(const char* mangledName) {
  void* found = dlsym(RTLD_NEXT, mangledName);
  if (!found) {
    std::fprintf(stderr, "switch probes: %s not found behind the test binary\n", mangledName);
    std::abort();
  }
  return reinterpret_cast<Function>(found);
}

}  // namespace

LookupRecorder::LookupRecorder() {
  LookupRecorder* expected = nullptr;
  EXPECT_TRUE(g_recorder.compare_exchange_strong(expected, this)) << "one LookupRecorder at a time";
}

LookupRecorder::~LookupRecorder() {
  LookupRecorder* expected = this;
  g_recorder.compare_exchange_strong(expected, nullptr);
}

void LookupRecorder::DelayEachLookup(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> lock(mutex_);
  delay_ = delay;
}

std::vector<EnvLookup> LookupRecorder::lookups() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lookups_;
}

int LookupRecorder::CountOf(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const EnvLookup& lookup : lookups_) count += lookup.name == name;
  return count;
}

void LookupRecorder::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lookups_.clear();
}

void LookupRecorder::Record(const char* name, bool wantsValue) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lookups_.push_back({name ? name : "", wantsValue});
    delay = delay_;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

LevelScript::LevelScript() {
  LevelScript* expected = nullptr;
  EXPECT_TRUE(g_script.compare_exchange_strong(expected, this)) << "one LevelScript at a time";
}

LevelScript::~LevelScript() {
  LevelScript* expected = this;
  g_script.compare_exchange_strong(expected, nullptr);
}

}  // namespace zel::switches::test

using zel::switches::test::g_recorder;
using zel::switches::test::g_script;
using zel::switches::test::Real;

int ZELGetEnvValue(const char* name, char** value) noexcept {
  static const auto real = Real<int (*)(const char*, char**) noexcept>("_Z14ZELGetEnvValuePKcPPc");
  if (auto* recorder = g_recorder.load()) recorder->Record(name, value != nullptr);
  return real(name, value);
}

int ZELUILevelManager::KRT_SECTION_PROJECT() {
  static const auto real = Real<int (*)()>("_ZN17ZELUILevelManager19KRT_SECTION_PROJECTEv");
  auto* script = g_script.load();
  if (!script) return real();
  ++script->projectCalls;
  return script->project;
}

int ZELUILevelManager::KRT_SECTION_PROJECT2() {
  static const auto real = Real<int (*)()>("_ZN17ZELUILevelManager20KRT_SECTION_PROJECT2Ev");
  auto* script = g_script.load();
  if (!script) return real();
  ++script->project2Calls;
  return script->project2;
}
