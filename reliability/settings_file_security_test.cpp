// Security of the settings files: every file a save creates is made with O_EXCL, O_NOFOLLOW and
// O_CLOEXEC in the target's folder under a name nobody can guess; links planted where the
// library makes files are never followed; a repository name never reaches outside its folder;
// the library never writes into an admin folder. The test interposes open(2) to see the flags.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "path_parts.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

struct OpenCall {
  std::string path;
  int flags;
};

std::mutex g_openLock;
bool g_recording = false;
std::vector<OpenCall> g_opens;

}  // namespace

// Every open of the process goes through here (the test executable exports its symbols); while
// a test records, the call is noted before it is passed on.
extern "C" __attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  {
    std::lock_guard<std::mutex> lock(g_openLock);
    if (g_recording) g_opens.push_back({path, flags});
  }
  using Open = int (*)(const char*, int, ...);
  static Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
  return real(path, flags, mode);
}

namespace {

namespace fs = std::filesystem;
using zel::test::DiagnosticCapture;
using zel::test::ReadFile;
using zel::test::TempDir;
using zel::test::WriteFile;
using Repo = std::unique_ptr<ZELSettingRepository>;

// The opens made while it lives.
class OpenRecorder {
 public:
  OpenRecorder() {
    std::lock_guard<std::mutex> lock(g_openLock);
    g_opens.clear();
    g_recording = true;
  }
  ~OpenRecorder() { Stop(); }
  std::vector<OpenCall> Stop() {
    std::lock_guard<std::mutex> lock(g_openLock);
    g_recording = false;
    return g_opens;
  }
};

using zel::settings::FolderOf;

Repo Open(const std::string& user, const std::string& admin = "") {
  return Repo(zel::testing::OpenIsolatedRepository("Velmora", user.c_str(), admin.c_str()));
}

void Set(ZELSettingRepository& r, const char* key, int v) { ASSERT_EQ(0, r.WriteSetting(key, &v, 1)); }

// What a save creates, for a plain user file and for one reached through a link: the lock file
// (never followed), and temporary files with exclusive, no-follow, close-on-exec flags, in the
// folder of the file they replace, under a new random name each time.
TEST(FileSecurity, SavesCreateFilesExclusivelyWithoutFollowingLinks) {
  for (bool linked : {false, true}) {
    DiagnosticCapture quiet;
    TempDir user, elsewhere;
    std::string target = linked ? elsewhere / "real.settings" : user / "Velmora.settings";
    if (linked) {
      WriteFile(target, "A = int 1\nBad line\n");  // bad lines: a copy is kept before the rewrite
      fs::create_symlink(target, user / "Velmora.settings");
    }
    Repo r = Open(user.path());
    std::set<std::string> temporaries;
    int unnamed = 0;
    for (int save = 0; save < 3; ++save) {
      Set(*r, "A", 10 + save);
      OpenRecorder recorder;
      ASSERT_EQ(0, r->SaveRepository());
      for (const OpenCall& call : recorder.Stop()) {
        EXPECT_TRUE(call.flags & O_CLOEXEC) << call.path;
        if ((call.flags & O_TMPFILE) == O_TMPFILE) {
          // An unnamed file: made in the folder of the file it replaces, visible to nobody.
          EXPECT_EQ(FolderOf(target), call.path);
          ++unnamed;
          continue;
        }
        if (!(call.flags & O_CREAT)) continue;
        EXPECT_TRUE(call.flags & O_NOFOLLOW) << call.path;
        EXPECT_EQ(FolderOf(target), FolderOf(call.path)) << call.path;
        if (call.path == target + ".lock") continue;
        EXPECT_TRUE(call.flags & O_EXCL) << call.path;
        std::string name = fs::path(call.path).filename();
        std::string prefix = "." + fs::path(target).filename().string() + ".tmp-";
        if (name.rfind(prefix, 0) == 0) {
          EXPECT_EQ(name.size(), prefix.size() + 12) << name;
          EXPECT_TRUE(temporaries.insert(name).second) << "a temporary name used twice: " << name;
        }
      }
    }
    EXPECT_EQ(3u, temporaries.size() + unnamed) << "each save writes through one temporary file";
    EXPECT_EQ(linked, fs::is_symlink(user / "Velmora.settings"));
    EXPECT_EQ(12, [&] {
      int v = 0;
      Open(user.path())->ReadSetting("A", &v, 1);
      return v;
    }());
  }
}

// Links planted where a save makes its lock file or its copy of a file with bad lines point at
// a victim file: the victim is never written, and nothing else is lost.
TEST(FileSecurity, PlantedLinksAreNeverFollowed) {
  TempDir user, other;
  std::string victim = other / "victim";
  WriteFile(victim, "precious\n");
  ::chmod(victim.c_str(), 0644);
  std::string file = user / "Velmora.settings";

  {
    fs::create_symlink(victim, file + ".lock");
    DiagnosticCapture diagnostics;
    Repo r = Open(user.path());
    Set(*r, "A", 1);
    EXPECT_NE(0, r->SaveRepository()) << "a save went through a planted lock link";
    EXPECT_TRUE(diagnostics.Contains("cannot open the lock file " + file + ".lock"));
    fs::remove(file + ".lock");
    EXPECT_EQ(0, r->SaveRepository()) << "the change was not kept for a later save";
  }
  {
    WriteFile(file, "A = int 1\nbad line\n");
    std::time_t now = std::time(nullptr);
    for (std::time_t t = now; t < now + 3; ++t) {
      std::tm utc;
      gmtime_r(&t, &utc);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
      for (const std::string& suffix : {std::string(), std::string("-1")})
        fs::create_symlink(victim, file + ".bad-" + stamp + suffix);
    }
    DiagnosticCapture diagnostics;
    Repo r = Open(user.path());
    Set(*r, "A", 2);
    ASSERT_EQ(0, r->SaveRepository());
    EXPECT_TRUE(diagnostics.Contains("with its bad lines as"));
  }
  EXPECT_EQ("precious\n", ReadFile(victim).value_or(""));
  struct stat info;
  ASSERT_EQ(0, ::stat(victim.c_str(), &info));
  EXPECT_EQ(0644u, info.st_mode & 07777);
  EXPECT_EQ(1u, info.st_nlink) << "a hard link to the victim was made";
}

// For every byte, a name holding it either is refused or names <folder>/<name>.settings: no
// name reaches another folder.
TEST(FileSecurity, RepositoryNamesStayInTheirFolder) {
  TempDir user;
  for (int byte = 1; byte <= 255; ++byte) {
    for (std::string name : {std::string("a") + static_cast<char>(byte) + "z", std::string(1, static_cast<char>(byte)),
                             std::string("a") + static_cast<char>(byte) + static_cast<char>(byte)}) {
      DiagnosticCapture quiet;
      Repo r(zel::testing::OpenIsolatedRepository(name.c_str(), user.path().c_str(), ""));
      if (!r) continue;
      std::string path = r->GetUserFilePath();
      EXPECT_EQ(user / (name + ".settings"), path) << "byte " << byte;
      EXPECT_EQ(fs::weakly_canonical(user.path()), fs::weakly_canonical(path).parent_path()) << "byte " << byte;
      EXPECT_NE('.', name[0]) << "byte " << byte;
    }
  }
  for (const char* name : {"..", "../Velmora", "a/../../b", "/tmp/x", ".settings"})
    EXPECT_EQ(nullptr, std::unique_ptr<ZELSettingRepository>(
                           zel::testing::OpenIsolatedRepository(name, user.path().c_str(), "")))
        << name;
}

struct FileState {
  std::string content;
  mode_t mode;
  long long mtime;
  bool operator==(const FileState&) const = default;
};

std::map<std::string, FileState> SnapshotOf(const std::string& folder) {
  std::map<std::string, FileState> result;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info;
    ::lstat(entry.path().c_str(), &info);
    result[entry.path()] = {entry.is_regular_file() ? ReadFile(entry.path()).value_or("") : "", info.st_mode,
                            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
  }
  return result;
}

// Every operation, saves included, leaves the admin folders as they were, and the library
// never opens anything there for writing.
TEST(FileSecurity, AdminFoldersAreNeverWritten) {
  TempDir user, company, site;
  WriteFile(company / "Velmora.settings", "# company\nLocked = int 1 locked\nBad = int x\nShared = int 2\n");
  WriteFile(site / "Velmora.settings", "Shared = int 3\nSite = string \"s\"\nLocked = int 9\n");
  std::string admins = company.path() + ":" + site.path();
  auto before = SnapshotOf(company.path());
  auto beforeSite = SnapshotOf(site.path());
  OpenRecorder recorder;
  {
    DiagnosticCapture quiet;
    Repo r = Open(user.path(), admins);
    int v = 5;
    EXPECT_NE(0, r->WriteSetting("Locked", &v, 1));
    v = 3;
    r->WriteSetting("Shared", &v, 1);  // the admin value: follows the administrator
    v = 4;
    r->WriteSetting("Site", &v, 1);
    ZELSettingInfo info;
    r->GetInfo("Locked", &info);
    r->Commit();
    r->ResetToAdminValues();
    r->Rollback();
    for (int i = 0; i < 3; ++i) {
      r->WriteSetting("Own", &i, 1);
      EXPECT_EQ(0, r->SaveRepository());
    }
  }
  for (const OpenCall& call : recorder.Stop()) {
    bool inAdmin = call.path.rfind(company.path(), 0) == 0 || call.path.rfind(site.path(), 0) == 0;
    if (inAdmin) {
      EXPECT_EQ(O_RDONLY, call.flags & (O_ACCMODE | O_CREAT | O_TRUNC)) << call.path;
    }
  }
  EXPECT_TRUE(before == SnapshotOf(company.path()));
  EXPECT_TRUE(beforeSite == SnapshotOf(site.path()));
}

}  // namespace
