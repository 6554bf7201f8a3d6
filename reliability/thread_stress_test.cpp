// Eight threads for a bounded time on the shared controller: first calls of GetHVLSettings and
// of every switch meeting at once, then getters, setters, saves, dispatches, notifying setters,
// part editors switched on and off, list writes and subscriptions, all mixed. Each thread owns
// one setting and some part editors, so the final state is known: every owned setting holds its
// owner's last value in memory and in the file, every event sent was received once, a locked
// setting never moved, no list was ever seen half written. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZELEventSubscriber.h"
#include "ZELGetEnvValue.h"
#include "ZELHVLSettings.h"
#include "ZELSettingInfo.h"
#include "ZELSettingRepository.h"
#include "ZELUnicodeString.h"
#include "switch_table.h"
#include "zel_test_seams.h"
#include "zel_test_support.h"

namespace {

using zel::switches::kSwitchTable;
using zel::switches::SwitchKind;
using zel::test::ScopedEnv;
using zel::test::TempDir;
using Clock = std::chrono::steady_clock;

// Must not exceed the number of entries in OwnedSettings, which Work indexes by thread number.
// Both latches in StressBody count down from it, and case 11 of the mix gives single threads a
// task by number, so a lower value would leave some events unsent.
constexpr int kThreads = 8;
constexpr auto kDuration = std::chrono::milliseconds(1500);
// A thread that the scheduler starved (a loaded machine, two cores) goes on past kDuration
// until it made this many rounds, within kLongest: the mix must have run on every thread.
constexpr long kFewestRounds = 101;
constexpr auto kLongest = std::chrono::seconds(20);
// Sizes the sent and received arrays and the name table in EventNameOf. A new event needs a new
// enumerator, a name at the same position and this count raised.
constexpr int kEvents = 7;

// One setting per thread, read and written through the controller's accessors.
struct Owned {
  const char* key;
  // Values travel as double whatever type the accessor has. The test writes whole numbers from
  // 1000 up, so the conversion to T and back can be compared exactly while T can hold them.
  std::function<double(ZELHVLSettings&)> get;
  std::function<void(ZELHVLSettings&, double)> set;
};

// T is deduced from the getter and the setter together, so a pair whose types differ does not
// compile. The setter's last argument is 0 here, and these writes are not counted in
// ThreadLog::sent, unlike the calls in the mix that pass 1.
template <class T>
Owned Accessor(const char* key, T (ZELHVLSettings::*get)(), void (ZELHVLSettings::*set)(T, int)) {
  return {key, [get](ZELHVLSettings& s) { return static_cast<double>(std::invoke(get, s)); },
          [set](ZELHVLSettings& s, double v) { std::invoke(set, s, static_cast<T>(v), 0); }};
}

// Threads reach this at the same time from Work. The initialization of a local static is
// thread-safe, and the vector is const afterwards, so reading it needs no lock. The position of an
// entry is the number of the thread that owns it.
const std::vector<Owned>& OwnedSettings() {
  static const std::vector<Owned> owned = {
      Accessor("TMDeviation", &ZELHVLSettings::GetTMDeviationValue, &ZELHVLSettings::SetTMDeviationValue),
      Accessor("TMMergingDistance", &ZELHVLSettings::GetTMMergingDistanceValue,
               &ZELHVLSettings::SetTMMergingDistanceValue),
      Accessor("WorkOnSupport3DLabelsUnit", &ZELHVLSettings::GetWorkOnSupport3DLabelsUnit,
               &ZELHVLSettings::SetWorkOnSupport3DLabelsUnit),
      Accessor("WorkOnSupport3DClippingFactor", &ZELHVLSettings::GetWorkOnSupport3DClippingFactor,
               &ZELHVLSettings::SetWorkOnSupport3DClippingFactor),
      Accessor("WorkOnSupport3DNbMaxLine", &ZELHVLSettings::GetWorkOnSupport3DNbMaxLine,
               &ZELHVLSettings::SetWorkOnSupport3DNbMaxLine),
      Accessor("WorkOnSupportHSpacing", &ZELHVLSettings::GetWorkOnSupportHSpacing,
               &ZELHVLSettings::SetWorkOnSupportHSpacing),
      Accessor("WorkOnSupportVSpacing", &ZELHVLSettings::GetWorkOnSupportVSpacing,
               &ZELHVLSettings::SetWorkOnSupportVSpacing),
      Accessor("WorkOnSupportHGraduation", &ZELHVLSettings::GetWorkOnSupportHGraduation,
               &ZELHVLSettings::SetWorkOnSupportHGraduation),
  };
  return owned;
}

// Counts every event received, per event.
class EventCounter : public ZELEventSubscriber {
 public:
  // Atomic because the dispatching threads can deliver events at the same moment. Relaxed counting
  // is enough, since the totals are read only after the joins.
  std::array<std::atomic<long>, kEvents> received{};
  // The client pointer is no address: it carries the event number given to AddCallback, and
  // indexes the array directly.
  void OnEvent(ZELCallbackManager*, const char*, ZELNotification*, void*, void* client) {
    received[reinterpret_cast<std::uintptr_t>(client)].fetch_add(1, std::memory_order_relaxed);
  }
  // Target of the short-lived subscriptions of thread 5. It counts nothing, so a section event
  // delivered meanwhile does not disturb the totals.
  void Ignore(ZELCallbackManager*, const char*, ZELNotification*, void*, void*) {}
};

// The names stand in the order of the enum below, and an event number is used as index unchecked,
// so it must lie in 0 to kEvents - 1.
const char* EventNameOf(int event) {
  static const char* (*const names[kEvents])() = {&ZELHVLSettings::PartEditorMode,
                                                  &ZELHVLSettings::WorkOnSupportMode,
                                                  &ZELHVLSettings::KeepNoKeepModeCB,
                                                  &ZELHVLSettings::KeepNoKeepAvailability,
                                                  &ZELHVLSettings::KeepNoKeepUnavailability,
                                                  &ZELHVLSettings::SectionMode,
                                                  &ZELHVLSettings::SectionSelectiveLoadingMode};
  return names[event]();
}
enum { kPartEditor, kWorkOnSupport, kKeepMode, kKeepAvailable, kKeepUnavailable, kSection, kSelectiveLoading };

// What each thread did and saw.
struct ThreadLog {
  // A log is written only by its own thread and read by StressBody after the join, so its fields
  // need no lock.
  ZELHVLSettings* instance = nullptr;
  // In the order this thread asked, which starts at row t: entry k belongs to row (k + t) modulo
  // the number of rows.
  std::vector<short> switches;
  long operations = 0;  // rounds of the loop
  long calls = 0;       // calls into the libraries
  double lastWritten = 0;
  std::array<long, kEvents> sent{};
  std::vector<int> editorsOn;  // of its own part editors, at the end
  std::vector<std::string> problems;
};

// Works out the answer from the table row and the environment, so it must run after the test's
// variables are set. For a delegated switch the expectation is whatever the row's delegate
// answers, so there the test checks agreement, not a fixed value.
short ExpectedSwitch(const zel::switches::SwitchRow& row) {
  switch (row.kind) {
    case SwitchKind::Constant: return 1;
    case SwitchKind::Cached: return ZELGetEnvValue(row.variable, nullptr) == ZEL_ENV_DEFINED ? 1 : 0;
    case SwitchKind::Inverted: return ZELGetEnvValue(row.variable, nullptr) == ZEL_ENV_DEFINED ? 0 : 1;
    case SwitchKind::Delegated: return static_cast<short>(row.delegate());
  }
  return -1;
}

// The caller owns the array and each string in it, so the texts are copied before both are freed.
// A null entry becomes a visible "<null>", which the check for half-written lists then rejects.
std::vector<std::string> ListOf(ZELHVLSettings& settings) {
  int count = 0;
  ZELUnicodeString** names = settings.GetUserSectionNameList(count);
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) {
    list.emplace_back(names[i] ? names[i]->ConvertToChar() : "<null>");
    delete names[i];
  }
  delete[] names;
  return list;
}

// One thread's run: first uses together, subscription by thread 0, then rounds of the mix until
// goesOn says stop. Failures are noted in the log, and StressBody reports them after the joins.
void Work(int t, ThreadLog& log, std::latch& start, std::latch& subscribed, EventCounter& counter,
          const std::vector<const zel::switches::SwitchRow*>& rows) {
  start.arrive_and_wait();
  // First uses, all threads at once.
  log.instance = ZELHVLSettings::GetHVLSettings();
  // Each thread starts one row further than the one before and wraps round, so the threads walk
  // the table from different places while first answers are still being made.
  for (std::size_t k = 0; k < rows.size(); ++k) log.switches.push_back(rows[(k + t) % rows.size()]->answer());
  // One thread subscribes for all. If each did, an event would be received eight times for one
  // sent.
  if (t == 0)
    for (int e = 0; e < kEvents; ++e)
      counter.AddCallback(log.instance, EventNameOf(e), ZELSubscriberMethodOf(&EventCounter::OnEvent),
                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(e)));
  // No thread may send before the subscriptions exist, or the sent totals would exceed the
  // received ones.
  subscribed.arrive_and_wait();

  ZELHVLSettings& s = *log.instance;
  const Owned& mine = OwnedSettings()[t];
  // The threads form a ring: thread 7 watches the setting of thread 0.
  const Owned& neighbour = OwnedSettings()[(t + 1) % kThreads];
  double seenOfNeighbour = -1;
  std::vector<bool> editorOn(16, false);
  EventCounter transient;
  auto problem = [&](std::string what) {
    if (log.problems.size() < 5) log.problems.push_back(std::move(what));
  };
  const auto begin = Clock::now(), end = begin + kDuration, latest = begin + kLongest;
  // Example: a thread with 60 rounds after 1.5 seconds goes on until it has 101, but gives up 20
  // seconds after its own begin. StressBody then fails on the low count.
  auto goesOn = [&] {
    const auto now = Clock::now();
    return now < end || (log.operations < kFewestRounds && now < latest);
  };
  for (long n = 0; goesOn(); ++n, ++log.operations) {
    // Above every default, so that a reader that saw the default first sees values only grow.
    double value = static_cast<double>(1000 + n);
    mine.set(s, value);
    log.lastWritten = value;
    if (mine.get(s) != value) problem(std::string(mine.key) + " did not read back what its owner wrote");
    // The neighbour's only writer raises its value each round, so a lower reading than before
    // means a stale or lost write.
    double other = neighbour.get(s);
    if (other < seenOfNeighbour)
      problem(std::string(neighbour.key) + " went back in time: " + std::to_string(other) + " after " +
              std::to_string(seenOfNeighbour));
    seenOfNeighbour = std::max(seenOfNeighbour, other);
    log.calls += 3;

    // Even remainders do only the owner's write and the two reads. In 101 rounds each of the six
    // cases below comes up at least six times.
    switch (n % 16) {
      case 1: {
        static void (ZELHVLSettings::*const dispatchers[])() = {
            &ZELHVLSettings::PartEditorModify,    &ZELHVLSettings::WorkOnSupportModify,
            &ZELHVLSettings::KeepNoKeepAvailable, &ZELHVLSettings::KeepNoKeepUnavailable,
            &ZELHVLSettings::SectionModify,       &ZELHVLSettings::SectionSelectiveLoadingModeModify};
        static const int events[] = {kPartEditor,      kWorkOnSupport, kKeepAvailable,
                                     kKeepUnavailable, kSection,       kSelectiveLoading};
        // Moves to the next dispatcher every 16 rounds, from a start that differs by thread.
        // Thread 2 in round 33 gets (2 + 2) % 6 = 4, SectionModify, counted as kSection. The two
        // tables must keep the same order.
        int d = static_cast<int>((n / 16 + t) % 6);
        std::invoke(dispatchers[d], s);
        ++log.sent[events[d]];
        ++log.calls;
        break;
      }
      case 3: {
        // Slots are taken in turn, and each visit flips one: round 3 switches slot 0 on, round 259
        // switches it off again. The ids of thread 0 are 1000 to 1015, those of thread 7 are 8000
        // to 8015; as they never overlap, the state can be checked right after the call.
        int slot = static_cast<int>((n / 16) % 16);
        int id = 1000 * (t + 1) + slot;
        if (editorOn[slot])
          s.SetPartEditorOff(id, 1);
        else
          s.SetPartEditorOn(id, 1);
        editorOn[slot] = !editorOn[slot];
        ++log.sent[kPartEditor];
        if (s.IsPartEditorOn(id) != (editorOn[slot] ? 1 : 0))
          problem("part editor " + std::to_string(id) + " not switched");
        log.calls += 2;
        break;
      }
      case 5:
        // The admin file locks this at 2. The write of 7 must be refused, which the next visit and
        // the end of StressBody check.
        if (s.GetTMSmoothingType() != 2) problem("the locked TMSmoothingType changed");
        s.SetTMSmoothingType(7);
        log.calls += 2;
        break;
      case 7:
        // Every fourth visit to this case saves: rounds 7, 71, 135.
        if (n % 64 == 7) s.Save(), ++log.calls;
        break;
      case 9:
        // Thread 0 alone writes the list, and its three names share a tag made from the round,
        // such as "gen25-". A reader takes the tag from the first name by dropping its last
        // letter; names with different tags come from two writes.
        if (t == 0) {
          std::string tag = "gen" + std::to_string(n) + "-";
          ZELUnicodeString a((tag + "a").c_str()), b((tag + "b").c_str()), c((tag + "c").c_str());
          ZELUnicodeString* names[] = {&a, &b, &c};
          s.SetUserSectionNameList(names, 3);
          ++log.calls;
        } else {
          ++log.calls;
          std::vector<std::string> list = ListOf(s);
          if (!list.empty()) {
            std::string tag = list[0].substr(0, list[0].size() - 1);
            if (list.size() != 3 || list[1] != tag + "b" || list[2] != tag + "c") problem("a list seen half written");
          }
        }
        break;
      case 11:
        ++log.calls;
        // Notifying setters, each of one owner so that their events add up exactly.
        switch (t) {
          case 1: s.SetKeepMode(static_cast<int>(n % 2), 1), ++log.sent[kKeepMode]; break;
          case 2: s.SetWorkOnSupportSnap(static_cast<int>(n % 2), 1), ++log.sent[kWorkOnSupport]; break;
          case 3: s.SetSectionComponentsVisibility(static_cast<int>(n % 2), 1), ++log.sent[kSection]; break;
          case 4: s.SetSectionSelectiveLoadingMode(static_cast<int>(n % 2), 1), ++log.sent[kSelectiveLoading]; break;
          case 5: {
            // Subscribes and unsubscribes while other threads send this same event, so the
            // subscriptions change during delivery.
            ZELCallback callback =
                transient.AddCallback(&s, EventNameOf(kSection), ZELSubscriberMethodOf(&EventCounter::Ignore));
            if (!callback || transient.RemoveCallback(&s, callback) != 0) problem("a subscription failed");
            break;
          }
          case 6: {
            ZELSettingInfo info;
            char lock = '?';
            // GetLock runs only if the info was obtained, and the comma then compares what it
            // filled in. The initial '?' makes an unfilled lock count as a problem.
            if (s.GetInfoTMDeviation(&info) != 0 || (info.GetLock(lock), lock != 'V')) problem("TMDeviation info");
            break;
          }
          default: break;
        }
        break;
      default: break;
    }
  }
  for (int slot = 0; slot < 16; ++slot)
    if (editorOn[slot]) log.editorsOn.push_back(1000 * (t + 1) + slot);
}

void StressBody() {
  zel::test::DiagnosticCapture diagnostics;  // the refused writes of the locked setting
  TempDir dir;
  std::string user = dir / "user", admin = dir / "admin";
  std::filesystem::create_directories(admin);
  zel::test::WriteFile(admin + "/Velmora.settings", "TMSmoothingType = int 2 locked\n");
  // A list from the start: its size is written before the list, so a reader that met the very
  // first write between the two would see the size of a list not there yet.
  std::filesystem::create_directories(user);
  // These names follow the tag pattern too, with the tag "gen-", so a reader that comes before the
  // first write of thread 0 passes the same check.
  zel::test::WriteFile(user + "/Velmora.settings",
                       "UserSectionNameList = string \"gen-a\" \"gen-b\" \"gen-c\"\nUserSectionNameListSize = int 3\n");
  ScopedEnv userEnv("ZEL_USER_SETTINGS_PATH", user);
  ScopedEnv adminEnv("ZEL_ADMIN_SETTINGS_PATH", admin);
  ScopedEnv a("KRT_SPLINE_WILSONF", ""), b("KRT_SILHOUETTE", "0"), c("KRT_NO_CONTEXTUAL_FEATURES", "x");
  ScopedEnv d("ZEL_UI_KRT_SECTION_PROJECT", "7");
  std::vector<const zel::switches::SwitchRow*> rows;
  std::vector<short> expected;
  // Filled before any thread starts, so the environment no longer changes while the switches read
  // it. rows and expected share their index.
  for (const auto& row : kSwitchTable) {
    rows.push_back(&row);
    expected.push_back(ExpectedSwitch(row));
  }

  EventCounter counter;
  // Sized in advance, because the threads hold references to its elements.
  std::vector<ThreadLog> logs(kThreads);
  std::latch start(kThreads), subscribed(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back(Work, t, std::ref(logs[static_cast<std::size_t>(t)]), std::ref(start), std::ref(subscribed),
                         std::ref(counter), std::cref(rows));
  // The joins make the logs and the relaxed counters complete and visible to this thread.
  for (std::thread& thread : threads) thread.join();

  ZELHVLSettings* shared = logs[0].instance;
  ASSERT_NE(nullptr, shared);
  long operations = 0, calls = 0, fewest = logs[0].operations;
  std::array<long, kEvents> sent{};
  for (int t = 0; t < kThreads; ++t) {
    const ThreadLog& log = logs[static_cast<std::size_t>(t)];
    EXPECT_EQ(shared, log.instance) << "thread " << t;
    for (std::size_t k = 0; k < rows.size(); ++k)
      EXPECT_EQ(expected[(k + t) % rows.size()], log.switches[k]) << rows[(k + t) % rows.size()]->getter;
    for (const std::string& problem : log.problems) ADD_FAILURE() << "thread " << t << ": " << problem;
    operations += log.operations;
    calls += log.calls;
    fewest = std::min(fewest, log.operations);
    for (int e = 0; e < kEvents; ++e) sent[e] += log.sent[e];
    const Owned& mine = OwnedSettings()[t];
    EXPECT_EQ(log.lastWritten, mine.get(*shared)) << mine.key;
    // Slots the thread never reached are checked as well, and must be off.
    for (int slot = 0; slot < 16; ++slot) {
      int id = 1000 * (t + 1) + slot;
      bool on = std::find(log.editorsOn.begin(), log.editorsOn.end(), id) != log.editorsOn.end();
      EXPECT_EQ(on ? 1 : 0, shared->IsPartEditorOn(id)) << "part editor " << id;
    }
  }
  // Equality catches both faults: a lower count is a lost event, a higher one an event delivered
  // twice.
  for (int e = 0; e < kEvents; ++e) EXPECT_EQ(sent[e], counter.received[e].load()) << EventNameOf(e);
  EXPECT_EQ(2, shared->GetTMSmoothingType());
  std::printf("%d threads, %.1f s: %ld calls in %ld rounds (fewest rounds on one thread: %ld), %ld events\n", kThreads,
              std::chrono::duration<double>(kDuration).count(), calls, operations, fewest, [&] {
                long all = 0;
                for (long n : sent) all += n;
                return all;
              }());
  EXPECT_GE(fewest, kFewestRounds) << "a thread hardly ran: the mix proves little";

  // The file holds what memory holds.
  shared->Save();
  // A repository of its own reads the files afresh, so the comparison does not go through the
  // controller's memory. The save before it is needed because the last saves of the threads can
  // predate their last writes.
  std::unique_ptr<ZELSettingRepository> reopened(
      zel::testing::OpenIsolatedRepository("Velmora", user.c_str(), admin.c_str()));
  for (int t = 0; t < kThreads; ++t) {
    const Owned& mine = OwnedSettings()[t];
    double stored = -1;
    reopened->ReadSetting(mine.key, &stored, 1);
    EXPECT_EQ(logs[static_cast<std::size_t>(t)].lastWritten, stored) << mine.key << " in the file";
  }
  counter.RemoveAllCallbacks();
  // Only the refusals of the locked setting are expected. Any other diagnostic from the whole run
  // fails the test.
  for (const std::string& message : diagnostics.messages())
    if (message.find("TMSmoothingType is locked by") == std::string::npos) ADD_FAILURE() << message;
}

// In a child process: the first calls must be the process's first.
TEST(ThreadStress, EightThreadsMixingEveryKindOfCall) { ZEL_EXPECT_IN_CHILD(StressBody); }

}  // namespace
