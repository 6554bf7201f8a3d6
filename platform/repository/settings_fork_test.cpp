// A child made by fork() (a worker, or a crash handler that does not exec) holds no lock of its
// parent, whenever it was forked: no save of any process waits for a child that sleeps, a worker
// forked while its parent saves on another thread can save itself, the descriptors the library
// had open then are close-on-exec, and a child that refreshes watches the files with a watcher of
// its own instead of taking its parent's notices.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ZELSettingRepository.h"
#include "fault_env.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::test::DiagnosticCapture;
using zel::test::TempDir;
using zel::test::WriteFile;
using Repo = std::unique_ptr<ZELSettingRepository>;

struct Pipe {
  Pipe() { EXPECT_EQ(0, ::pipe2(fds, O_CLOEXEC)); }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void Send(char c) const { EXPECT_EQ(1, ::write(fds[1], &c, 1)); }
  // The next byte, or 0 when none came in time.
  char Receive(int milliseconds = 10000) const {
    struct pollfd p = {fds[0], POLLIN, 0};
    char c = 0;
    if (::poll(&p, 1, milliseconds) != 1 || ::read(fds[0], &c, 1) != 1) return 0;
    return c;
  }
  int fds[2] = {-1, -1};
};

// In a child: the descriptors on files of folder (and inotify instances) that lack close-on-exec.
int DescriptorsWithoutCloseOnExec(const std::string& folder) {
  int found = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (struct dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd == ::dirfd(dir)) continue;
    char link[4096];
    ssize_t n = ::readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    std::string target(link, static_cast<std::size_t>(n));
    bool ours = target.rfind(folder, 0) == 0 || target.find("inotify") != std::string::npos;
    if (ours && !(::fcntl(fd, F_GETFD) & FD_CLOEXEC)) ++found;
  }
  ::closedir(dir);
  return found;
}

class Fork : public ::testing::Test {
 protected:
  ~Fork() override {
    for (pid_t child : children) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  // faulty: its calls go through faults. Saves wait lockWaitMs for the file's lock.
  Repo Open(bool faulty = false) {
    zel::testing::RepositoryOptions options;
    options.env = faulty ? &faults : nullptr;
    options.lockWaitMs = lockWaitMs;
    return Repo(zel::testing::OpenIsolatedRepository("Velmora", dir.path().c_str(), "", options));
  }
  std::string File() const { return dir / "Velmora.settings"; }
  static int Get(ZELSettingRepository& r, const char* key) {
    int v = -1;
    r.ReadSetting(key, &v, 1);
    return v;
  }
  static void Set(ZELSettingRepository& r, const char* key, int v) { ASSERT_EQ(0, r.WriteSetting(key, &v, 1)); }
  void Reap(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::erase(children, child);
  }
  TempDir dir;
  DiagnosticCapture diagnostics;
  zel::testing::FaultEnv faults;  // outlives the repositories opened with it
  int lockWaitMs = 10000;
  std::vector<pid_t> children;  // killed at the end, whatever happened
};

// What a test forks during a save, and what the child tells.
enum class Child { Sleeps, SleepsForkedOnAnotherThread, SavesForkedOnAnotherThread };
struct Forking {
  Forking(Child k, ZELSettingRepository* r, std::string f) : kind(k), repository(r), folder(std::move(f)) {}
  Child kind;
  ZELSettingRepository* repository;
  std::string folder;
  Pipe report, go;
  pid_t child = -1;
};

// Forks; the child reports how many of the library's descriptors lack close-on-exec ('0' for
// none) or, as a worker, first saves a key of its own ('F' when that fails), then sleeps.
void ForkChild(Forking* f) {
  pid_t pid = ::fork();
  if (pid != 0) {
    f->child = pid;
    return;
  }
  char descriptors = static_cast<char>('0' + DescriptorsWithoutCloseOnExec(f->folder));
  if (f->kind == Child::SavesForkedOnAnotherThread) {
    f->go.Receive();  // the parent's save is done
    int v = 1;
    bool saved = f->repository->WriteSetting("FromChild", &v, 1) == 0 && f->repository->SaveRepository() == 0;
    f->report.Send(saved ? descriptors : 'F');
  } else {
    f->report.Send(descriptors);
  }
  for (;;) ::pause();
}

// A fork at each file call of a save, on the saving thread or on another one while the save
// runs. The child sleeps and never execs (or, as a worker, saves a key of its own and then
// sleeps): every later save, of this process, of another one and of the worker, takes the lock
// without waiting (a save that had to wait for the sleeping child would fail after the short
// wait set here).
TEST_F(Fork, NoSaveWaitsForAChildForkedDuringASave) {
  lockWaitMs = 1000;
  for (Child kind : {Child::Sleeps, Child::SleepsForkedOnAnotherThread, Child::SavesForkedOnAnotherThread}) {
    for (int nth = 1;; ++nth) {
      WriteFile(File(), "A = int 0\n");
      Repo r = Open(true);
      Set(*r, "A", nth);
      Forking forking(kind, r.get(), dir.path());
      faults.RunAtCall(nth, [f = &forking] {
        if (f->kind == Child::Sleeps)
          ForkChild(f);
        else
          std::thread([f] { ForkChild(f); }).join();
      });
      ASSERT_EQ(0, r->SaveRepository()) << "call " << nth;
      int seen = faults.CallsSeen();
      faults.RunAtCall(0, nullptr);
      if (forking.child > 0) {
        children.push_back(forking.child);
        if (kind == Child::SavesForkedOnAnotherThread) forking.go.Send('g');
        EXPECT_EQ('0', forking.report.Receive())
            << "the child could not save, or has descriptors without close-on-exec (call " << nth << ")";
        Set(*r, "A", nth + 1000);
        EXPECT_EQ(0, r->SaveRepository()) << "this process waited for the child, call " << nth;
        int other = zel::test::RunInChild([&] {
          Repo another = Open();
          Set(*another, "B", nth);
          ASSERT_EQ(0, another->SaveRepository());
        });
        EXPECT_EQ(0, other) << "another process waited for the child, call " << nth;
        Repo check = Open();
        EXPECT_EQ(nth + 1000, Get(*check, "A")) << "call " << nth;
        EXPECT_EQ(nth, Get(*check, "B")) << "call " << nth;
        if (kind == Child::SavesForkedOnAnotherThread) {
          EXPECT_EQ(1, Get(*check, "FromChild")) << "call " << nth;
        }
        Reap(forking.child);
      }
      if (seen < nth) break;
      ASSERT_LT(nth, 200);
    }
  }
}

// Forks while another thread writes without a pause, and so is inside the store much of the
// time: every child can read, write and save at once.
TEST_F(Fork, AChildForkedWhileAnotherThreadIsInTheStoreCanUseTheRepository) {
  Repo r = Open();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int v = 0; !stop.load(); ++v) r->WriteSetting("Busy", &v, 1);
  });
  for (int i = 0; i < 40; ++i) {
    Pipe report;
    pid_t child = ::fork();
    if (child == 0) {
      int v = i;
      bool used = r->WriteSetting("Child", &v, 1) == 0 && Get(*r, "Child") == i && r->SaveRepository() == 0;
      report.Send(used ? 'y' : 'n');
      for (;;) ::pause();
    }
    children.push_back(child);
    EXPECT_EQ('y', report.Receive(5000)) << "the child forked as number " << i << " could not use the repository";
    Reap(child);
    if (HasFailure()) break;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(39, Get(*Open(), "Child"));
}

// A child forked after its parent watched the files, with a change made elsewhere before either
// refreshes: each one's refresh sees it, whichever refreshes first, and the parent's descriptor
// becomes readable; the child does not take its parent's notices.
TEST_F(Fork, AChildWatchesWithAWatcherOfItsOwn) {
  for (bool childFirst : {true, false}) {
    WriteFile(File(), "A = int 1\n");
    Repo r = Open();
    int fd = r->GetChangeDescriptor();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, r->Refresh(nullptr, nullptr));
    Pipe go, report;
    pid_t child = ::fork();
    if (child == 0) {
      go.Receive();
      r->Refresh(nullptr, nullptr);
      report.Send(Get(*r, "A") == 2 ? 'y' : 'n');
      for (;;) ::pause();
    }
    children.push_back(child);
    {
      Repo other = Open();
      Set(*other, "A", 2);
      ASSERT_EQ(0, other->SaveRepository());
    }
    auto parentSees = [&] {
      struct pollfd p = {fd, POLLIN, 0};
      EXPECT_EQ(1, ::poll(&p, 1, 2000)) << "the parent's descriptor stayed quiet, child first " << childFirst;
      ASSERT_EQ(0, r->Refresh(nullptr, nullptr));
      EXPECT_EQ(2, Get(*r, "A")) << "the parent missed the change, child first " << childFirst;
    };
    if (!childFirst) parentSees();
    go.Send('g');
    EXPECT_EQ('y', report.Receive()) << "the child missed the change, child first " << childFirst;
    if (childFirst) parentSees();
    Reap(child);
  }
}

}  // namespace
