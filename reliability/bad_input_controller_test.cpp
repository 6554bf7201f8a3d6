// Bad input to the settings controller: null arrays and entries, negative and huge counts,
// numbers without a value, extreme part-editor ids, an unusable user folder, a user file of
// binary junk. Each row binds the shared controller to a fresh repository of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "bad_input_table.h"
#include "controller_seams.h"
#include "settings_test_support.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace zel::reliability {
namespace {

using zel::test::TempDir;
using Repo = std::unique_ptr<ZELSettingRepository>;

// The shared controller on a repository of the row's own, unbound again at the end.
struct Bound {
  // The initialiser calls user.path(), so user must stay declared above repo. Members are built in
  // that order and destroyed in reverse, which also keeps the folder there until the repository is
  // gone.
  Bound() : repo(zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), "")) {
    ZELHVLSettingsTestAccess::SetRepository(repo.get());
  }
  // A destructor body runs before the members are destroyed, so the controller lets go of the
  // repository while it still exists. Two Bounds must not overlap: the end of one would unbind the
  // other.
  ~Bound() { ZELHVLSettingsTestAccess::SetRepository(nullptr); }
  ZELHVLSettings& s() { return *ZELHVLSettings::GetHVLSettings(); }
  // A second repository object on the same folder shows what a save put in the file, not what repo
  // holds in memory.
  Repo Reopened() const { return Repo(zel::testing::OpenIsolatedRepository("Velmora", user.path().c_str(), "")); }
  TempDir user;
  Repo repo;
};

// Takes ownership of the array and its strings, which the controller's getters hand to the caller.
// A null array is accepted: with count 2 it gives two "<null>" entries, and delete[] on null does
// nothing.
std::vector<std::string> Names(ZELUnicodeString** names, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.emplace_back(names && names[i] ? names[i]->ConvertToChar() : "<null>");
    if (names) delete names[i];
  }
  delete[] names;
  return out;
}

// X, Y and Z give "[X,Y,Z]" and no names give "[]". Two empty names give "[,]", which the
// favourites row relies on.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? "," : "") + names[i];
  return "[" + text + "]";
}

// Reads the user section names as a caller does.
std::string UserNames(ZELHVLSettings& s) {
  int count = 0;
  ZELUnicodeString** names = s.GetUserSectionNameList(count);
  return Joined(Names(names, count));
}

void SetUserNames(ZELHVLSettings& s, const std::vector<std::string>& names) {
  std::vector<ZELUnicodeString> strings;
  for (const std::string& n : names) strings.emplace_back(n.c_str());
  std::vector<ZELUnicodeString*> pointers;
  // The addresses are taken in a second loop, once strings has stopped growing, because a
  // reallocation during emplace_back would leave the earlier pointers dangling.
  for (ZELUnicodeString& n : strings) pointers.push_back(&n);
  s.SetUserSectionNameList(pointers.data(), static_cast<int>(pointers.size()));
}

TEST(BadInput, ControllerArguments) {
  // The process-wide repository is never opened: these folders stay empty.
  TempDir unused;
  zel::test::ScopedEnv userEnv("ZEL_USER_SETTINGS_PATH", unused.path());
  zel::test::ScopedEnv adminEnv("ZEL_ADMIN_SETTINGS_PATH", "");
  const double inf = std::numeric_limits<double>::infinity();
  // Each row gives the call, the outcome wanted, a piece of the expected diagnostic or null, and a
  // body that returns the outcome it saw. The two outcome texts belong together, so change them
  // together.
  std::vector<BadInput> table = {
      {"SetWorkOnSupport3DLabels(null) / (labels with a null entry)", "ignored, labels kept", "string 1 is missing",
       [] {
         Bound b;
         ZELUnicodeString x("X"), z("Z");
         // X and Z stand where the untouched list already has them, so the middle slot decides the
         // row: a partial write would lose the Y.
         ZELUnicodeString* withNull[] = {&x, nullptr, &z};
         b.s().SetWorkOnSupport3DLabels(nullptr);
         b.s().SetWorkOnSupport3DLabels(withNull);
         return Joined(Names(b.s().GetWorkOnSupport3DLabels(), 3)) == "[X,Y,Z]" ? "ignored, labels kept"
                                                                                : "labels changed";
       }},
      {"SetWorkOnSupport3DPrimarySpacings(null)", "ignored, spacings kept", "no values given",
       [] {
         Bound b;
         double before[3] = {1, 2, 3};
         b.s().SetWorkOnSupport3DPrimarySpacings(before);
         b.s().SetWorkOnSupport3DPrimarySpacings(nullptr);
         // The getter returns an array that the caller frees with delete[], hence the array form
         // of unique_ptr.
         std::unique_ptr<double[]> after(b.s().GetWorkOnSupport3DPrimarySpacings());
         return after && after[0] == 1 && after[2] == 3 ? "ignored, spacings kept" : "spacings changed";
       }},
      // A list and its size are written together or not at all.
      {"SetUserSectionNameList(null, 3) after [a,b]", "refused whole: reads [a,b]", "no values given",
       [] {
         Bound b;
         SetUserNames(b.s(), {"a", "b"});
         // Count 3 is larger than the two names stored. If the size were written before the null
         // list was refused, the next read would find three entries instead of [a,b].
         b.s().SetUserSectionNameList(nullptr, 3);
         return "refused whole: reads " + UserNames(b.s());
       }},
      {"SetUserSectionNameList(names, -1) after [a,b]", "refused whole: reads [a,b]", "negative count",
       [] {
         Bound b;
         SetUserNames(b.s(), {"a", "b"});
         ZELUnicodeString c("c");
         ZELUnicodeString* names[] = {&c};
         b.s().SetUserSectionNameList(names, -1);
         std::string read = UserNames(b.s());
         // A good write afterwards shows whether the refused call left the list usable. The read
         // of [a,b] has to be taken before it.
         SetUserNames(b.s(), {"d"});
         return "refused whole: reads " + read + (UserNames(b.s()) == "[d]" ? "" : ", then stuck");
       }},
      {"SetUserSectionNameList(names, INT_MAX size stored by hand)", "reads a bounded list", nullptr,
       [] {
         Bound b;
         SetUserNames(b.s(), {"a"});
         int huge = INT_MAX;
         // The size goes straight into the repository, past the controller's setter, so a list of
         // one name carries a stored size of 2147483647 and the getter has to bound it.
         b.repo->WriteSetting("UserSectionNameListSize", &huge, 1);
         int count = 0;
         ZELUnicodeString** list = b.s().GetUserSectionNameList(count);
         std::vector<std::string> names = Names(list, count);
         return count > 0 && count < 1000000 && names[0] == "a" ? "reads a bounded list"
                                                                : "reads " + std::to_string(count);
       }},
      {"SetSectionSearchFavorites(null, null, 2)", "S_OK, favourites read back empty", "no values given",
       [] {
         Bound b;
         HRESULT set = b.s().SetSectionSearchFavorites(nullptr, nullptr, 2);
         ZELUnicodeString** names = nullptr;
         ZELUnicodeString** queries = nullptr;
         int count = 0;
         HRESULT get = b.s().GetSectionSearchFavorites(names, queries, count);
         std::vector<std::string> n = Names(names, count), q = Names(queries, count);
         std::string read = Joined(n) + Joined(q);
         // Two answers count as empty: a count of 0, or two entries without text in both lists,
         // which Joined turns into "[,][,]".
         return std::string(set == S_OK ? "S_OK" : "E_FAIL") + ", favourites read back " +
                (get == S_OK && (count == 0 || read == "[,][,]") ? "empty" : read);
       }},
      {"SetTMDeviationValue(NaN), SetWorkOnSupportHSpacing(-inf)", "stored, saved and reopened as given", nullptr,
       [=] {
         Bound b;
         b.s().SetTMDeviationValue(std::nan(""));
         b.s().SetWorkOnSupportHSpacing(-inf);
         b.s().Save();
         double d = 0, h = 0;
         Repo again = b.Reopened();
         again->ReadSetting("TMDeviation", &d, 1);
         again->ReadSetting("WorkOnSupportHSpacing", &h, 1);
         // NaN is unequal to itself under ==, so it needs isnan, whereas -inf can be compared
         // directly.
         bool memory = std::isnan(b.s().GetTMDeviationValue()) && b.s().GetWorkOnSupportHSpacing() == -inf;
         return std::string(memory ? "stored, " : "not stored, ") +
                (std::isnan(d) && h == -inf ? "saved and reopened as given" : "changed in the file");
       }},
      {"GetInfoKRTSetting(null / \"../x\" / 129-byte key, info), (key, null)", "E_FAIL", nullptr,
       [] {
         Bound b;
         ZELSettingInfo info;
         std::string tooLong(129, 'K');
         bool all = b.s().GetInfoKRTSetting(nullptr, &info) == E_FAIL &&
                    b.s().GetInfoKRTSetting("../x", &info) == E_FAIL &&
                    b.s().GetInfoKRTSetting(tooLong.c_str(), &info) == E_FAIL &&
                    b.s().GetInfoKRTSetting("TMDeviation", nullptr) == E_FAIL;
         return std::string(all ? "E_FAIL" : "S_OK");
       }},
      {"part editors INT_MIN, INT_MAX, -1 on then off; off of one never on", "switched, never-on stays off", nullptr,
       [] {
         Bound b;
         bool ok = true;
         for (int id : {INT_MIN, INT_MAX, -1}) {
           b.s().SetPartEditorOn(id, 0);
           ok = ok && b.s().IsPartEditorOn(id) == 1;
           b.s().SetPartEditorOff(id, 0);
           ok = ok && b.s().IsPartEditorOn(id) == 0;
         }
         // Switching off an id that was not switched on before must not leave an entry that reads
         // as on.
         b.s().SetPartEditorOff(424242, 0);
         return std::string(ok ? "switched, " : "not switched, ") +
                (b.s().IsPartEditorOn(424242) ? "never-on is on" : "never-on stays off");
       }},
      {"SetKeepMode(INT_MIN), SetWorkOnSupportSnap(INT_MAX)", "stored as given, keep mode reads 0", nullptr,
       [] {
         Bound b;
         b.s().SetKeepMode(INT_MIN, 0);
         b.s().SetWorkOnSupportSnap(INT_MAX, 0);
         int keep = 0;
         // The raw number is read from the repository because GetKeepMode answers 0 for it. The
         // row wants both facts: INT_MIN kept in storage, 0 given to callers.
         b.repo->ReadSetting("HVLKeepMode", &keep, 1);
         return std::string(keep == INT_MIN && b.s().IsWorkOnSupportSnapOn() == INT_MAX ? "stored as given"
                                                                                        : "changed") +
                ", keep mode reads " + std::to_string(b.s().GetKeepMode());
       }},
  };
  RunTable("controller arguments", table);
}

// Runs body in a fresh child process (the controller's first construction is process-wide)
// and returns what it describes.
std::string OutcomeInChild(const std::function<std::string()>& body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  // Without this flush, text still in the stdio buffers would exist in both processes after the
  // fork and could be printed twice.
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    std::string outcome = body();
    // _exit skips the atexit handlers and the test framework's ending in the child. body has
    // returned by now, so its local objects are already destroyed. A short write becomes exit code
    // 1.
    _exit(::write(pipeEnds[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string outcome;
  char buffer[256];
  // read reports the end once the last write end is closed, which is why the parent closes its own
  // first. Reading before waitpid keeps a child with a long outcome from blocking on a full pipe.
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    outcome.append(buffer, static_cast<std::size_t>(n));
  ::close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is asked first. A crash in
  // body thus becomes a failed row with the raw wait status, and the test process goes on.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? outcome : "the child failed: " + std::to_string(status);
}

// The first controller of a process on a user folder that cannot be made, or on a user file of
// binary junk: built with its defaults, the problem reported, nothing of the file lost. Each row
// forks from this test's process, which must not have built the controller (ctest runs every
// test in a process of its own).
TEST(BadInput, ControllerOnBadUserFiles) {
  // A controller that an earlier test of this process built would answer every row instead.
  ASSERT_EQ(nullptr, zel::testing::SharedController())
      << "an earlier test of this process built the shared controller: run this test in a process of its own";
  std::vector<BadInput> table = {
      {"first controller on a user folder that cannot be made", "built with defaults, save reported, change kept",
       nullptr,
       [] {
         return OutcomeInChild([] {
           TempDir root;
           zel::test::WriteFile(root / "file", "x");
           // "file" is a regular file, so no folder can be made beneath it. The variables are set,
           // and the capture started, before the controller is first asked for.
           zel::test::ScopedEnv userEnv("ZEL_USER_SETTINGS_PATH", root / "file/settings");
           zel::test::ScopedEnv adminEnv("ZEL_ADMIN_SETTINGS_PATH", "");
           zel::test::DiagnosticCapture diagnostics;
           ZELHVLSettings* s = ZELHVLSettings::GetHVLSettings();
           if (!s) return std::string("no controller");
           std::string outcome = s->GetTMDeviationValue() == 0.001 ? "built with defaults" : "built without defaults";
           s->SetTMDeviationValue(0.5);
           s->Save();
           outcome += diagnostics.Contains("cannot create the folder") ? ", save reported" : ", save silent";
           return outcome + (s->GetTMDeviationValue() == 0.5 ? ", change kept" : ", change lost");
         });
       }},
      {"first controller on a user file of binary junk", "built with defaults, bad lines reported, junk kept as a copy",
       nullptr,
       [] {
         return OutcomeInChild([] {
           TempDir user;
           std::string junk;
           for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 7919) % 256);
           // The leading newline ends the last junk line, so one valid entry stands alone behind
           // it.
           junk += "\nTMDeviation = double 0.25\n";
           zel::test::WriteFile(user / "Velmora.settings", junk);
           zel::test::ScopedEnv userEnv("ZEL_USER_SETTINGS_PATH", user.path());
           zel::test::ScopedEnv adminEnv("ZEL_ADMIN_SETTINGS_PATH", "");
           zel::test::DiagnosticCapture diagnostics;
           ZELHVLSettings* s = ZELHVLSettings::GetHVLSettings();
           if (!s) return std::string("no controller");
           // 0.25 comes from that valid last line, while 100.0 belongs to a setting the file does
           // not name. The good line must therefore survive the bad ones around it.
           std::string outcome = s->GetTMDeviationValue() == 0.25 && s->GetWorkOnSupportHSpacing() == 100.0
                                     ? "built with defaults"
                                     : "built with other values";
           // Silence counts as a failure. Printable is asked of each message so that junk quoted
           // from the file cannot carry raw bytes into the output.
           bool printable = !diagnostics.messages().empty();
           for (const std::string& m : diagnostics.messages()) printable = printable && Printable(m);
           outcome += printable && diagnostics.Contains(user / "Velmora.settings:1:") ? ", bad lines reported"
                                                                                      : ", bad lines not reported";
           s->Save();
           bool kept = false;
           // The ending of the copy's name is not known here, so the folder is searched by prefix;
           // rfind(prefix, 0) == 0 means "starts with".
           for (const auto& entry : std::filesystem::directory_iterator(user.path()))
             if (entry.path().filename().string().rfind("Velmora.settings.bad-", 0) == 0)
               kept = zel::test::ReadFile(entry.path()) == junk;
           return outcome + (kept ? ", junk kept as a copy" : ", junk lost");
         });
       }},
  };
  RunTable("controller on bad user files", table);
}

}  // namespace
}  // namespace zel::reliability
