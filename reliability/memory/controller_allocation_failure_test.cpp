// The controller with each allocation of a call failing in turn, in a process of its own (the
// controller is process-wide): no exception leaves the call, the session goes on working, and
// the start-up's defaults stay defaults however the start-up ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZELHVLSettings.h"
#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "allocation_failure_support.h"
#include "settings_test_support.h"

namespace zel::memory_test {
namespace {

using zel::test::ReadFile;

constexpr int kNotReached = 3;  // a child's exit status: the call made fewer allocations than nth

class ControllerOutOfMemory : public zel::test::SettingsTest {
 protected:
  // Runs body(nth) in a child process for nth = 1, 2, ... until the child says that its call did
  // not reach the nth allocation.
  void Sweep(const std::function<bool(int nth)>& body) {
    for (int nth = 1;; ++nth) {
      ASSERT_LT(nth, kMaxAllocations);
      std::filesystem::remove(UserFile());
      int status = zel::test::RunInChild([&] {
        bool reached = body(nth);
        std::fflush(nullptr);
        _exit(::testing::Test::HasFailure() ? 1 : reached ? 0 : kNotReached);
      });
      if (status == kNotReached) return;
      ASSERT_EQ(0, status) << "with allocation " << nth << " failing";
    }
  }
};

// The first GetHVLSettings opens the repository and gives every catalogue key without a value
// its default, between BeginDefaultValues and EndDefaultValues. Whatever allocation fails, no
// exception comes out, and once memory is back this thread's writes are the user's again.
TEST_F(ControllerOutOfMemory, AStartUpThatRunsOutLeavesAWorkingSession) {
  Sweep([&](int nth) {
    CountedDiagnostics quiet;
    ZELHVLSettings* first = nullptr;
    Attempt attempt = WithFailingAllocation(nth, [&] { first = ZELHVLSettings::GetHVLSettings(); });
    EXPECT_FALSE(attempt.threw) << "an exception left the first GetHVLSettings";
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    EXPECT_NE(nullptr, settings);
    if (!settings) return attempt.failed;
    if (first) {
      EXPECT_EQ(first, settings);
    }
    settings->SetTMSmoothingType(5);
    settings->Save();
    if (ZELHVLSettingsTestAccess::Repository()) {
      EXPECT_EQ("# zel-settings 1\nTMSmoothingType = int 5\n", ReadFile(UserFile()).value_or("(none)"))
          << "only the value set is saved: the defaults stay defaults";
      EXPECT_EQ(5, settings->GetTMSmoothingType());
    } else {
      // The repository could not be opened: the controller stays without one, as when the
      // repository cannot be had at all, and answers defaults.
      EXPECT_EQ(0, settings->GetTMSmoothingType());
    }
    return attempt.failed;
  });
}

struct Call {
  const char* what;
  // Run with memory before the call: the call's arguments, and the state it starts from.
  std::function<void(ZELHVLSettings&, int value)> prepare;
  std::function<void(ZELHVLSettings&, int value)> call;
  // After the call, and after it was made again with memory when an allocation failed.
  std::function<void(ZELHVLSettings&, int value)> check;
  // After the call ran out of memory, before it is made again: a setter of several keys stored
  // all of them or none.
  std::function<void(ZELHVLSettings&, int value)> allOrNone = {};
};

// Arguments made before the call, so that the call's own allocations are the only ones that fail.
struct Arguments {
  ZELUnicodeString texts[3];
  ZELUnicodeString* list[3] = {&texts[0], &texts[1], &texts[2]};
  ZELUnicodeString queries[2];
  ZELUnicodeString* queryList[2] = {&queries[0], &queries[1]};
  void Fill(int value) {
    for (int i = 0; i < 3; ++i)
      texts[i] = ("a label longer than a string holds inline " + std::to_string(value + i)).c_str();
    for (int i = 0; i < 2; ++i)
      queries[i] = ("a query longer than a string holds inline " + std::to_string(value + i)).c_str();
  }
  std::string Text(int value, int i) const {
    return "a label longer than a string holds inline " + std::to_string(value + i);
  }
};
Arguments g_arguments;

std::vector<std::string> Texts(ZELUnicodeString** list, int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.emplace_back(list && list[i] ? list[i]->ConvertToChar() : "(null)");
  for (int i = 0; list && i < count; ++i) delete list[i];
  delete[] list;
  return texts;
}

std::vector<std::string> Expected(int value, int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back(g_arguments.Text(value, i));
  return texts;
}

std::vector<Call> Calls() {
  using S = ZELHVLSettings;
  auto none = [](S&, int) {};
  return {
      {"a scalar setter", none, [](S& s, int v) { s.SetTMSmoothingType(v); },
       [](S& s, int v) { EXPECT_EQ(v, s.GetTMSmoothingType()); }},
      {"a fixed list of strings", none, [](S& s, int) { s.SetWorkOnSupport3DLabels(g_arguments.list); },
       [](S& s, int v) { EXPECT_EQ(Expected(v, 3), Texts(s.GetWorkOnSupport3DLabels(), 3)); }},
      {"a name list", none, [](S& s, int) { s.SetAdminSectionNameList(g_arguments.list, 2); },
       [](S& s, int v) {
         int count = 0;
         ZELUnicodeString** names = s.GetAdminSectionNameList(count);
         EXPECT_EQ(Expected(v, 2), Texts(names, count));
       },
       [](S& s, int v) {
         int count = 0;
         std::vector<std::string> names = Texts(s.GetAdminSectionNameList(count), count);
         EXPECT_TRUE(names.empty() || names == Expected(v, 2)) << ::testing::PrintToString(names);
       }},
      {"the favourites", none,
       [](S& s, int) { s.SetSectionSearchFavorites(g_arguments.list, g_arguments.queryList, 2); },
       [](S& s, int v) {
         ZELUnicodeString** names = nullptr;
         ZELUnicodeString** queries = nullptr;
         int count = 0;
         EXPECT_EQ(S_OK, s.GetSectionSearchFavorites(names, queries, count));
         Texts(queries, count);
         EXPECT_EQ(Expected(v, 2), Texts(names, count));
       },
       [](S& s, int v) {
         ZELUnicodeString** names = nullptr;
         ZELUnicodeString** queries = nullptr;
         int count = 0;
         EXPECT_EQ(S_OK, s.GetSectionSearchFavorites(names, queries, count)) << "the two sizes differ";
         std::vector<std::string> queried = Texts(queries, count), named = Texts(names, count);
         EXPECT_TRUE(named.empty() || named == Expected(v, 2)) << ::testing::PrintToString(named);
         EXPECT_EQ(named.size(), queried.size());
       }},
      {"a save", [](S& s, int v) { s.SetTMTolerantLayDownState(v); }, [](S& s, int) { s.Save(); },
       [](S& s, int v) {
         EXPECT_NE(std::string::npos, ReadFile(ZELHVLSettingsTestAccess::Repository()->GetUserFilePath())
                                          .value_or("")
                                          .find("TMTolerantLayDownState = int " + std::to_string(v) + "\n"));
         EXPECT_EQ(v, s.GetTMTolerantLayDownState());
       }},
      {"a reset", [](S& s, int v) { s.SetUpdateErrorMS(v); }, [](S& s, int) { s.Reset(); },
       [](S& s, int) { EXPECT_EQ(0, s.GetUpdateErrorMS()); }},
      {"a rollback",
       [](S& s, int v) {
         s.SetInterruptMode(v - 1);
         s.Commit();
         s.SetInterruptMode(v);
       },
       [](S& s, int) { s.Rollback(); }, [](S& s, int v) { EXPECT_EQ(v - 1, s.GetInterruptMode()); }},
      {"a mode setter that notifies and saves", none, [](S& s, int v) { s.SetWorkOnSupportSnap(v % 2, 1); },
       [](S& s, int v) { EXPECT_EQ(v % 2, s.IsWorkOnSupportSnapOn()); }},
      {"a refresh",
       [](S&, int v) {
         std::unique_ptr<ZELSettingRepository> other(zel::testing::OpenIsolatedRepository(
             "Velmora",
             std::filesystem::path(ZELHVLSettingsTestAccess::Repository()->GetUserFilePath()).parent_path().c_str(),
             ""));
         ASSERT_EQ(0, other->WriteSetting("RepeatLinePtPtMode", &v, 1));
         ASSERT_EQ(0, other->SaveRepository());
       },
       [](S& s, int) { s.RefreshSettings(); }, [](S& s, int v) { EXPECT_EQ(v, s.GetRepeatLinePtPtMode()); }},
      {"an information record", none,
       [](S& s, int) {
         ZELSettingInfo info;
         s.GetInfoTMDeviation(&info);
       },
       [](S& s, int) {
         ZELSettingInfo info;
         EXPECT_EQ(S_OK, s.GetInfoTMDeviation(&info));
       }},
  };
}

class ControllerCallOutOfMemory : public ControllerOutOfMemory, public ::testing::WithParamInterface<std::size_t> {};

// Each call with its nth allocation failing, on a controller that started with memory: no
// exception, and made again with memory the call does what it says.
TEST_P(ControllerCallOutOfMemory, NoExceptionAndTheSessionGoesOn) {
  const Call call = Calls()[GetParam()];
  SCOPED_TRACE(call.what);
  Sweep([&](int nth) {
    CountedDiagnostics quiet;
    ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
    EXPECT_NE(nullptr, settings);
    if (!settings) return false;
    // The events' meta-classes and the callback registry belong to the object platform, which
    // makes them at their first use; they are made here, with memory, so that the allocations
    // that fail are those of the controller's call and of the repository.
    for (const char* event :
         {ZELHVLSettings::WorkOnSupportMode(), ZELHVLSettings::KeepNoKeepModeCB(), ZELHVLSettings::SectionMode(),
          ZELHVLSettings::SectionSelectiveLoadingMode(), ZELHVLSettings::ChangedSettings()})
      EXPECT_NE(nullptr, event);
    settings->SectionModify();  // a dispatch, with nobody subscribed
    const int value = 1000 + nth;
    g_arguments.Fill(value);
    call.prepare(*settings, value);
    Attempt attempt = WithFailingAllocation(nth, [&] { call.call(*settings, value); });
    EXPECT_FALSE(attempt.threw) << "an exception left the call";
    if (attempt.failed && call.allOrNone) call.allOrNone(*settings, value);
    if (attempt.failed) call.call(*settings, value);
    call.check(*settings, value);
    return attempt.failed;
  });
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ControllerCallOutOfMemory, ::testing::Range<std::size_t>(0, Calls().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& test) {
                           return TestNameOf(Calls()[test.param].what);
                         });

}  // namespace
}  // namespace zel::memory_test
