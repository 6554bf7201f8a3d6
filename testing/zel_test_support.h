// Shared helpers for the tests of every library. Every test program starts with the mandatory
// admin folder moved to a folder that does not exist (zel::testing::SetMandatorySettingsFolder),
// so that the machine's mandatory settings never reach a test; tests of that layer move it again.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zel::test {

// A fresh folder under $TMPDIR (or /tmp), removed with its content at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Runs body in a forked child process and returns its exit status (0 when every assertion in
// the child passed). The child starts from the parent's state at the time of the call: tests
// of first-use state must not have used that state in the parent.
int RunInChild(const std::function<void()>& body);
#define ZEL_EXPECT_IN_CHILD(body) EXPECT_EQ(0, ::zel::test::RunInChild(body))

// A child process that holds the kernel's write lock on path (made if missing), as a save of
// another process does, until the object goes (the child is killed, and its lock with it).
class LockHolder {
 public:
  explicit LockHolder(const std::string& path);
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  bool Holding() const { return child_ > 0; }
  void Release();

 private:
  int child_ = -1;
};

// Sets (or, with nullopt, removes) an environment variable for the scope, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Captures the settings platform's diagnostics for the scope (restores the previous sink).
class DiagnosticCapture {
 public:
  DiagnosticCapture();
  ~DiagnosticCapture();
  DiagnosticCapture(const DiagnosticCapture&) = delete;
  DiagnosticCapture& operator=(const DiagnosticCapture&) = delete;
  std::vector<std::string> messages() const;
  bool Contains(const std::string& fragment) const;  // some message contains fragment
  void Clear();

 private:
  static void Sink(const char* message, void* context);
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  void (*previous_)(const char*, void*) = nullptr;
  DiagnosticCapture* outer_;
};

// Whole-file helpers; ReadFile returns nullopt when the file cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace zel::test
