/*
 * Fixtures that change something outside the test, such as a folder, an environment variable, a
 * file lock or the diagnostic handler, and undo it when they go, plus a forked runner and file
 * helpers. RunInChild and LockHolder both fork: the first reports through the child's exit status,
 * the second through a byte on a pipe. Captures are linked through one global pointer, so they
 * must end in the reverse order of their start.
 */
#include "zel_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ZELSettingDiagnostics.h"
#include "zel_test_seams.h"

namespace zel::test {

namespace {

// The mandatory settings of the machine that runs the tests must never reach them.
const bool kMandatoryFolderMoved = [] {
  // Runs while this unit's globals are initialised, so ahead of main and the test bodies.
  zel::testing::SetMandatorySettingsFolder("/nonexistent/zel-tests/mandatory");
  return true;
}();

}  // namespace

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/zel-test-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern;
    return;
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests make folders read-only to provoke failures; give them back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // A folder gets its permissions back before the iterator steps into it. is_directory follows
    // links, so links are left out: permissions would otherwise change a folder outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Failed assertions of the running test so far.
int FailuresSoFar() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) return 0;
  const ::testing::TestResult* result = test->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed();
  return failed;
}

}  // namespace

int RunInChild(const std::function<void()>& body) {
  // Output still buffered at the fork would be printed by both processes.
  std::fflush(nullptr);
  // The child inherits the failures its parent had already: only its own count.
  const int before = FailuresSoFar();
  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return -1;
  }
  if (pid == 0) {
    body();
    std::fflush(nullptr);
    // _exit runs no exit handlers and flushes no streams, hence the flush just before it.
    _exit(FailuresSoFar() > before ? 1 : 0);
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Death by a signal gives 128 plus its number, as in a shell: SIGKILL (9) gives 137, which no
  // caller can take for success.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

namespace {
DiagnosticCapture* g_innermost = nullptr;  // captures nest: the inner one restores the outer one
}

LockHolder::LockHolder(const std::string& path) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_t child = fork();
  if (child == 0) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &lock) < 0) _exit(1);
    if (::write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  ::close(ready[1]);
  char c;
  // The parent has closed its write end first, so a child that exits without the lock gives end of
  // file here instead of an endless wait. One byte means that the lock is held.
  if (child > 0 && ::read(ready[0], &c, 1) == 1) child_ = child;
  ::close(ready[0]);
  if (child > 0 && child_ < 0) ::waitpid(child, nullptr, 0);
}

void LockHolder::Release() {
  if (child_ <= 0) return;
  ::kill(child_, SIGKILL);
  ::waitpid(child_, nullptr, 0);
  child_ = -1;
}

DiagnosticCapture::DiagnosticCapture() : outer_(g_innermost) {
  previous_ = ZELSetDiagnosticHandler(&DiagnosticCapture::Sink, this);
  g_innermost = this;
}

DiagnosticCapture::~DiagnosticCapture() {
  g_innermost = outer_;
  // The setter hands back only the previous function, not its context. If that function is Sink,
  // its context was the enclosing capture.
  ZELSetDiagnosticHandler(previous_, previous_ == &DiagnosticCapture::Sink ? outer_ : nullptr);
}

void DiagnosticCapture::Sink(const char* message, void* context) {
  auto* self = static_cast<DiagnosticCapture*>(context);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->messages_.emplace_back(message ? message : "");
}

std::vector<std::string> DiagnosticCapture::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool DiagnosticCapture::Contains(const std::string& fragment) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& m : messages_)
    if (m.find(fragment) != std::string::npos) return true;
  return false;
}

void DiagnosticCapture::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  // An empty file sets failbit on out alone, so the result is "" and not nullopt.
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

}  // namespace zel::test
