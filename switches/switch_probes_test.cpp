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

// A probe is live while it sits in its slot; only one of a kind can be.
template <class Probe>
void Install(std::atomic<Probe*>& slot, Probe* probe) {
  Probe* expected = nullptr;
  EXPECT_TRUE(slot.compare_exchange_strong(expected, probe)) << "one probe of a kind at a time";
}

template <class Probe>
void Uninstall(std::atomic<Probe*>& slot, Probe* probe) {
  slot.compare_exchange_strong(probe, nullptr);
}

// The scripted answer of one level while a LevelScript lives, else the real one.
int ScriptedLevel(int (*real)(), int LevelScript::*answer, int LevelScript::*calls) {
  LevelScript* script = g_script.load();
  if (!script) return real();
  ++(script->*calls);
  return script->*answer;
}

}  // namespace

LookupRecorder::LookupRecorder() { Install(g_recorder, this); }
LookupRecorder::~LookupRecorder() { Uninstall(g_recorder, this); }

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

LevelScript::LevelScript() { Install(g_script, this); }
LevelScript::~LevelScript() { Uninstall(g_script, this); }

}  // namespace zel::switches::test

using zel::switches::test::g_recorder;
using zel::switches::test::LevelScript;
using zel::switches::test::Real;
using zel::switches::test::ScriptedLevel;

int ZELGetEnvValue(const char* name, char** value) noexcept {
  static const auto real = Real<int (*)(const char*, char**) noexcept>("_Z14ZELGetEnvValuePKcPPc");
  if (auto* recorder = g_recorder.load()) recorder->Record(name, value != nullptr);
  return real(name, value);
}

int ZELUILevelManager::KRT_SECTION_PROJECT() {
  static const auto real = Real<int (*)()>("_ZN17ZELUILevelManager19KRT_SECTION_PROJECTEv");
  return ScriptedLevel(real, &LevelScript::project, &LevelScript::projectCalls);
}

int ZELUILevelManager::KRT_SECTION_PROJECT2() {
  static const auto real = Real<int (*)()>("_ZN17ZELUILevelManager20KRT_SECTION_PROJECT2Ev");
  return ScriptedLevel(real, &LevelScript::project2, &LevelScript::project2Calls);
}
