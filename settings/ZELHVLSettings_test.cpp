// The shared controller, its construction and destruction, the version query and the
// whole-repository operations.
#include "ZELHVLSettings.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <optional>
#include <ostream>
#include <thread>

#include "settings_test_support.h"

namespace {

using Access = ZELHVLSettingsTestAccess;
using zel::test::CallRecorder;
using zel::test::ConstructionCalls;
using zel::test::ScopedEnv;
using zel::test::ScopedUnbound;
using zel::test::SettingsTest;

using ControllerCoreTest = SettingsTest;

// Two requests in a row must give the same pointer and leave the calls of a single construction in
// the recorder. A second construction would append the sequence again and fail the last
// comparison, even if the pointers matched.
TEST_F(ControllerCoreTest, SharedInstanceIsBuiltOnceMaterialisingEveryKeyInOrderThenCommitting) {
  CallRecorder recorder;
  ZELHVLSettings* first = ZELHVLSettings::GetHVLSettings();
  ZELHVLSettings* second = ZELHVLSettings::GetHVLSettings();

  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, Access::Shared());
  EXPECT_NE(nullptr, Access::Repository());
  EXPECT_EQ(ConstructionCalls(), recorder.Take());
}

// The race to build the shared instance: whichever thread wins, every thread must get the same
// pointer, and the recorder must hold one construction's calls, neither repeated nor interleaved
// with a second set.
TEST_F(ControllerCoreTest, FirstCallsMeetingOnManyThreadsBuildOneController) {
  constexpr int kThreads = 16;
  CallRecorder recorder;
  // Holds each thread until all 16 have arrived, so the first calls overlap as closely as
  // possible. The count must equal the number of threads started: with fewer arrivals the waiting
  // threads would never be released.
  std::latch start(kThreads);
  // Sized before the threads start, so each thread writes its own element and no lock is needed.
  // The elements are read only after every join.
  std::vector<ZELHVLSettings*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = ZELHVLSettings::GetHVLSettings();
    });
  for (std::thread& thread : threads) thread.join();

  ASSERT_NE(nullptr, seen[0]);
  for (ZELHVLSettings* instance : seen) EXPECT_EQ(seen[0], instance);
  EXPECT_EQ(ConstructionCalls(), recorder.Take());
}

TEST_F(ControllerCoreTest, FailedAllocationOfTheSharedInstanceBuildsNothingAndTheNextCallRetries) {
  CallRecorder recorder;
  zel::testing::FailAllocation(1);
  EXPECT_EQ(nullptr, ZELHVLSettings::GetHVLSettings());
  // Switched off before the retry below, which has to allocate to succeed.
  zel::testing::FailAllocation(0);
  EXPECT_EQ(nullptr, Access::Shared());
  EXPECT_EQ(std::vector<std::string>{}, recorder.Take());

  ZELHVLSettings* shared = ZELHVLSettings::GetHVLSettings();
  ASSERT_NE(nullptr, shared);
  EXPECT_EQ(shared, Access::Shared());
  EXPECT_EQ(ConstructionCalls(), recorder.Take());
}

// Instances other than the shared one: other modules keep the shared pointer without a
// reference, so none of these may take it away.
struct OtherInstance {
  const char* name;
  // Must both create and end the other instance before returning, because the test checks the
  // shared one straight afterwards.
  std::function<void(ZELHVLSettings& shared)> makeAndDestroy;
  bool constructs;  // a default construction materialises and commits; a copy does neither
  friend void PrintTo(const OtherInstance& c, std::ostream* out) { *out << c.name; }
};

class OtherInstanceTest : public SettingsTest, public ::testing::WithParamInterface<OtherInstance> {};

// Each way of making and ending another instance runs against a live shared one. Afterwards the
// shared pointer must be unchanged, and the stored 7 must still be readable through it.
TEST_P(OtherInstanceTest, DestroyingItLeavesTheSharedInstanceInstalledAndAlive) {
  ZELHVLSettings* shared = ZELHVLSettings::GetHVLSettings();
  ASSERT_NE(nullptr, shared);
  // Written before the recorder exists, so this write is not among the calls compared below.
  shared->SetWorkOnSupportHGraduation(7);

  CallRecorder recorder;
  GetParam().makeAndDestroy(*shared);
  EXPECT_EQ(GetParam().constructs ? ConstructionCalls() : std::vector<std::string>{}, recorder.Take());

  EXPECT_EQ(shared, Access::Shared());
  EXPECT_EQ(shared, ZELHVLSettings::GetHVLSettings());
  EXPECT_EQ(7, shared->GetWorkOnSupportHGraduation());  // a freed instance would be caught here
  // The earlier Take emptied the recorder, so this list also shows that the GetHVLSettings call
  // above built nothing: only the getter's read remains.
  EXPECT_EQ(std::vector<std::string>{"Read WorkOnSupportHGraduation i1"}, recorder.Take());
}

INSTANTIATE_TEST_SUITE_P(
    Instances, OtherInstanceTest,
    ::testing::Values(
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy's destruction is tested
        OtherInstance{"CopyOnStack", [](ZELHVLSettings& shared) { ZELHVLSettings copy(shared); }, false},
        OtherInstance{"CopyOnHeap", [](ZELHVLSettings& shared) { delete new ZELHVLSettings(shared); }, false},
        OtherInstance{"CopyReleased", [](ZELHVLSettings& shared) { (new ZELHVLSettings(shared))->Release(); }, false},
        OtherInstance{"AssignedCopy",
                      [](ZELHVLSettings& shared) {
                        ZELHVLSettings copy(shared);
                        // Assignment is tried in both directions. The second one writes onto the
                        // shared instance itself, which must stay installed although its source is
                        // about to be destroyed.
                        EXPECT_EQ(&copy, &(copy = shared));
                        EXPECT_EQ(&shared, &(shared = copy));
                      },
                      false},
        OtherInstance{"BuiltDirectly", [](ZELHVLSettings&) { delete new ZELHVLSettings; }, true}),
    [](const ::testing::TestParamInfo<OtherInstance>& test) { return test.param.name; });

struct SharedDestruction {
  const char* name;
  std::function<void(ZELHVLSettings* shared)> destroy;
  friend void PrintTo(const SharedDestruction& c, std::ostream* out) { *out << c.name; }
};

class SharedDestructionTest : public SettingsTest, public ::testing::WithParamInterface<SharedDestruction> {};

// Ending the shared instance must clear the shared pointer, so that the next request builds a new
// controller instead of returning a dangling one. The new address is not compared with the old,
// since the allocator may hand out the same memory again.
TEST_P(SharedDestructionTest, UninstallsItAndTheNextCallBuildsAFreshOneOnTheBoundRepository) {
  ZELHVLSettings* shared = ZELHVLSettings::GetHVLSettings();
  ASSERT_NE(nullptr, shared);
  // Taken before the destruction, to show at the end that the repository outlives the controller
  // and that the new controller uses the same one.
  ZELSettingRepository* repository = Access::Repository();

  CallRecorder recorder;
  GetParam().destroy(shared);
  EXPECT_EQ(nullptr, Access::Shared());
  EXPECT_EQ(std::vector<std::string>{}, recorder.Take());  // destruction neither writes nor commits

  ASSERT_NE(nullptr, ZELHVLSettings::GetHVLSettings());
  EXPECT_EQ(ConstructionCalls(), recorder.Take());
  EXPECT_EQ(repository, Access::Repository());
}

INSTANTIATE_TEST_SUITE_P(Ways, SharedDestructionTest,
                         ::testing::Values(SharedDestruction{"Delete", [](ZELHVLSettings* s) { delete s; }},
                                           SharedDestruction{"Release", [](ZELHVLSettings* s) { s->Release(); }}),
                         [](const ::testing::TestParamInfo<SharedDestruction>& test) { return test.param.name; });

// Only GetHVLSettings installs an instance. The direct one is built and deleted before the
// recorder starts, so the calls compared at the end belong to the shared construction alone.
TEST_F(ControllerCoreTest, AnInstanceBuiltBeforeAnySharedOneIsNeverInstalled) {
  ZELHVLSettings* direct = new ZELHVLSettings;
  EXPECT_EQ(nullptr, Access::Shared());
  delete direct;
  EXPECT_EQ(nullptr, Access::Shared());

  CallRecorder recorder;
  ASSERT_NE(nullptr, ZELHVLSettings::GetHVLSettings());
  EXPECT_EQ(ConstructionCalls(), recorder.Take());
}

// The stored version stays -1 until the first query, and each query then updates it. Only whether
// the variable is defined counts, not its text: empty, "0" and "no" all give 3, and undefined
// gives 4.
TEST_F(ControllerCoreTest, VersionFollowsWhetherTheVariableIsDefinedAtEveryCall) {
  ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
  ASSERT_NE(nullptr, settings);
  EXPECT_EQ(-1, Access::Version());

  struct Case {
    std::optional<std::string> value;
    int version;
  };
  // Alternating, so that an answer kept from an earlier call shows.
  for (const Case& c : {Case{"", 3}, Case{std::nullopt, 4}, Case{"0", 3}, Case{std::nullopt, 4}, Case{"no", 3}}) {
    // Lives for one pass of the loop, so each case sets up its own state; an empty optional stands
    // for an undefined variable.
    ScopedEnv variable("ODT_HVL_WITHOUT_TWZ4", c.value);
    EXPECT_EQ(c.version, settings->GetVelmoraVersion()) << (c.value ? "defined as '" + *c.value + "'" : "undefined");
    EXPECT_EQ(c.version, Access::Version());
  }
}

struct WholeRepositoryOperation {
  const char* name;
  void (ZELHVLSettings::*operation)();
  // The repository calls expected while one is bound, in order.
  std::vector<std::string> calls;
  friend void PrintTo(const WholeRepositoryOperation& c, std::ostream* out) { *out << c.name; }
};

class WholeRepositoryTest : public SettingsTest, public ::testing::WithParamInterface<WholeRepositoryOperation> {};

// The same operation runs twice, first with a repository and then without. Take empties the
// recorder in between, so the second comparison sees only what the unbound call did, which must be
// nothing.
TEST_P(WholeRepositoryTest, ReachesTheRepositoryOnlyWhileOneIsBound) {
  ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
  ASSERT_NE(nullptr, settings);
  CallRecorder recorder;

  (settings->*GetParam().operation)();
  EXPECT_EQ(GetParam().calls, recorder.Take());

  {
    ScopedUnbound unbound;
    (settings->*GetParam().operation)();
  }
  EXPECT_EQ(std::vector<std::string>{}, recorder.Take());
}

// Save is the one operation with two calls, and Commit has to come first. Reset does not commit,
// which is why a later Rollback can undo it.
INSTANTIATE_TEST_SUITE_P(
    Operations, WholeRepositoryTest,
    ::testing::Values(WholeRepositoryOperation{"Commit", &ZELHVLSettings::Commit, {"Commit"}},
                      WholeRepositoryOperation{"Rollback", &ZELHVLSettings::Rollback, {"Rollback"}},
                      WholeRepositoryOperation{"Reset", &ZELHVLSettings::Reset, {"ResetToAdminValues"}},
                      WholeRepositoryOperation{"Save", &ZELHVLSettings::Save, {"Commit", "Save"}}),
    [](const ::testing::TestParamInfo<WholeRepositoryOperation>& test) { return test.param.name; });

// Each step leaves one uncommitted value for Rollback to drop: 50 falls back to the default 100,
// then 60 to the committed 50, then 80 to the saved 70.
TEST_F(ControllerCoreTest, RollbackReturnsToTheLastCommitOrSave) {
  ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
  ASSERT_NE(nullptr, settings);

  settings->SetWorkOnSupportHSpacing(50.0);
  settings->Rollback();
  EXPECT_EQ(100.0, settings->GetWorkOnSupportHSpacing()) << "construction commits the defaults";

  settings->SetWorkOnSupportHSpacing(50.0);
  settings->Commit();
  settings->SetWorkOnSupportHSpacing(60.0);
  settings->Rollback();
  EXPECT_EQ(50.0, settings->GetWorkOnSupportHSpacing());

  settings->SetWorkOnSupportHSpacing(70.0);
  settings->Save();
  settings->SetWorkOnSupportHSpacing(80.0);
  settings->Rollback();
  EXPECT_EQ(70.0, settings->GetWorkOnSupportHSpacing()) << "Save commits before it writes";
}

TEST_F(ControllerCoreTest, ResetFallsBackToTheAdministratorsValuesUntilRolledBack) {
  // Written before the first GetHVLSettings call, so that the administrator's 25 is already in
  // force when the controller is first read.
  zel::test::WriteFile(AdminFile(), "WorkOnSupportHSpacing = double 25\n");
  ZELHVLSettings* settings = ZELHVLSettings::GetHVLSettings();
  ASSERT_NE(nullptr, settings);
  EXPECT_EQ(25.0, settings->GetWorkOnSupportHSpacing());

  settings->SetWorkOnSupportHSpacing(60.0);
  settings->SetWorkOnSupportVSpacing(61.0);
  // Makes 60 and 61 the state that the final Rollback returns to. Without this commit they would
  // be lost together with the reset.
  settings->Commit();
  settings->Reset();
  EXPECT_EQ(25.0, settings->GetWorkOnSupportHSpacing());
  EXPECT_EQ(100.0, settings->GetWorkOnSupportVSpacing()) << "no admin value: the default";

  settings->Rollback();
  EXPECT_EQ(60.0, settings->GetWorkOnSupportHSpacing());
  EXPECT_EQ(61.0, settings->GetWorkOnSupportVSpacing());
}

TEST(ModuleMarker, AnswersOneAndIsFoundByItsPlainName) {
  EXPECT_EQ(1, QUILLON_BLV2_INTERNAL_ZELSurfacicResourcesInit());
  using Marker = int (*)();
  // The lookup uses the unmangled name, so it succeeds only if the function has C linkage and is
  // exported to the dynamic symbol table. The direct call above would still link without the
  // export.
  auto found = reinterpret_cast<Marker>(dlsym(RTLD_DEFAULT, "QUILLON_BLV2_INTERNAL_ZELSurfacicResourcesInit"));
  // Stops the test here, because calling through a null pointer on the next line would crash the
  // whole run.
  ASSERT_NE(nullptr, found) << dlerror();
  EXPECT_EQ(1, found());
}

}  // namespace
