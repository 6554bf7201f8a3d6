// How the events' meta-classes are obtained: once per event, with the event's description,
// whichever of its getter or its sending comes first, also when first uses meet on threads.
//
// This test binary defines fct_RetrieveMetaObject itself (the executable exports its symbols,
// so the libraries bind to this one): it records each call and forwards it to the platform's,
// so every other test of the binary sees the platform's behaviour unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZELMetaClass.h"
#include "ZELNotification.h"
#include "event_test_fixture.h"

namespace {

struct RetrieveCall {
  ENUMTypeOfClass kind;
  ZELMetaClass* base;
  std::string extended;
  std::string framework;
  long version;
  ZELMetaClass* result;
};

struct RetrieveCalls {
  std::mutex mutex;
  std::map<std::string, std::vector<RetrieveCall>> byName;
};

// Made on first call and never destroyed: the libraries may look meta-classes up before this
// file's statics exist or after they are gone.
RetrieveCalls& Recorded() {
  static RetrieveCalls* calls = new RetrieveCalls;
  return *calls;
}

std::vector<RetrieveCall> CallsFor(const std::string& name) {
  RetrieveCalls& recorded = Recorded();
  std::lock_guard<std::mutex> hold(recorded.mutex);
  auto found = recorded.byName.find(name);
  return found == recorded.byName.end() ? std::vector<RetrieveCall>() : found->second;
}

}  // namespace

// Exported, or the libraries would keep binding to the platform's own.
__attribute__((visibility("default"))) ZELMetaClass* fct_RetrieveMetaObject(const char* className, ENUMTypeOfClass kind,
                                                                            ZELMetaClass* baseMetaClass,
                                                                            const char* extendedClassName,
                                                                            const char* frameworkName,
                                                                            long version) noexcept {
  using Retrieve = ZELMetaClass* (*)(const char*, ENUMTypeOfClass, ZELMetaClass*, const char*, const char*, long);
  static const Retrieve platform = [] {
    void* found = dlsym(RTLD_NEXT, "_Z22fct_RetrieveMetaObjectPKc15ENUMTypeOfClassP12ZELMetaClassS0_S0_l");
    if (!found) {
      std::fprintf(stderr, "event_meta_class_test: the platform's fct_RetrieveMetaObject is not found\n");
      std::abort();
    }
    return reinterpret_cast<Retrieve>(found);
  }();
  ZELMetaClass* result = platform(className, kind, baseMetaClass, extendedClassName, frameworkName, version);
  RetrieveCalls& recorded = Recorded();
  std::lock_guard<std::mutex> hold(recorded.mutex);
  recorded.byName[className ? className : ""].push_back(
      RetrieveCall{kind, baseMetaClass, extendedClassName ? extendedClassName : "<null>",
                   frameworkName ? frameworkName : "<null>", version, result});
  return result;
}

namespace zel::test {
namespace {

// Every way an event is used: its getter, and what sends it.
struct EventUse {
  const char* name;
  const char* (*getter)();
  std::function<void(ZELHVLSettings&)> send;
};
const EventUse kEventUses[] = {
    {"ZELHVLSettingsPartEditorModeEvt", &ZELHVLSettings::PartEditorMode, &ZELHVLSettings::PartEditorModify},
    {"ZELHVLSettingsWorkOnSupportModeEvt", &ZELHVLSettings::WorkOnSupportMode, &ZELHVLSettings::WorkOnSupportModify},
    {"ZELHVLSettingsKeepNoKeepModeCBEvt", &ZELHVLSettings::KeepNoKeepModeCB,
     [](ZELHVLSettings& controller) { controller.SetKeepMode(1, 1); }},
    {"ZELHVLSettingsKeepNoKeepAvailabilityEvt", &ZELHVLSettings::KeepNoKeepAvailability,
     &ZELHVLSettings::KeepNoKeepAvailable},
    {"ZELHVLSettingsKeepNoKeepUnavailabilityEvt", &ZELHVLSettings::KeepNoKeepUnavailability,
     &ZELHVLSettings::KeepNoKeepUnavailable},
    {"ZELHVLSettingsSectionModeEvt", &ZELHVLSettings::SectionMode, &ZELHVLSettings::SectionModify},
    {"ZELHVLSettingsSectionSelectiveLoadingModeEvt", &ZELHVLSettings::SectionSelectiveLoadingMode,
     &ZELHVLSettings::SectionSelectiveLoadingModeModify},
};

// These tests see first uses only in a process of their own, as ctest runs each test.
#define ASSERT_NOT_YET_USED(name) \
  ASSERT_TRUE(CallsFor(name).empty()) << name << " was used before this test: run it in its own process"

using EventMetaClass = ControllerTest;

TEST_F(EventMetaClass, GetterLooksTheEventUpOnceWithItsDescription) {
  for (const EventUse& use : kEventUses) {
    SCOPED_TRACE(use.name);
    ASSERT_NOT_YET_USED(use.name);
    const char* name = use.getter();

    const std::vector<RetrieveCall> calls = CallsFor(use.name);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(TypeOfClass_Implementation, calls[0].kind);
    EXPECT_EQ(ZELNotification::MetaObject(), calls[0].base);
    EXPECT_EQ("ZELNull", calls[0].extended);
    EXPECT_EQ("ZELSurfacicResources", calls[0].framework);
    EXPECT_EQ(20, calls[0].version);
    EXPECT_EQ(calls[0].result->IsA(), name) << "the getter gives the meta-class's own text";

    EXPECT_EQ(name, use.getter());
    use.send(*controller);
    use.send(*Other());
    EXPECT_EQ(1u, CallsFor(use.name).size()) << "looked up again";
  }
}

TEST_F(EventMetaClass, SendingFirstLooksTheEventUpOnceAndSendsTheGettersName) {
  for (const EventUse& use : kEventUses) {
    SCOPED_TRACE(use.name);
    ASSERT_NOT_YET_USED(use.name);
    EventRecorder recorder;
    recorder.Subscribe(controller, use.name);  // by the literal name, which uses nothing
    use.send(*controller);

    ASSERT_EQ(1u, CallsFor(use.name).size());
    const std::vector<EventRecorder::Call> sent = recorder.Calls();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(use.getter(), sent[0].event);
    use.send(*controller);
    EXPECT_EQ(1u, CallsFor(use.name).size()) << "looked up again";
  }
}

TEST(EventMetaClassThreads, ConcurrentFirstUsesAgreeOnOneMetaClassPerEvent) {
  for (const EventUse& use : kEventUses) ASSERT_NOT_YET_USED(use.name);
  constexpr int kThreads = 8;
  constexpr int kEvents = static_cast<int>(std::size(kEventUses));
  std::vector<std::vector<const char*>> seen(kThreads, std::vector<const char*>(kEvents));
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kEvents; ++i) {
        const int event = (i + t) % kEvents;  // threads meet on every event first
        seen[t][event] = kEventUses[event].getter();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int event = 0; event < kEvents; ++event) {
    SCOPED_TRACE(kEventUses[event].name);
    const std::vector<RetrieveCall> calls = CallsFor(kEventUses[event].name);
    ASSERT_FALSE(calls.empty());
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(calls[0].result->IsA(), seen[t][event]);
    for (const RetrieveCall& call : calls) EXPECT_EQ(calls[0].result, call.result);
    EXPECT_EQ(calls[0].result->IsA(), kEventUses[event].getter());
    EXPECT_EQ(calls.size(), CallsFor(kEventUses[event].name).size()) << "a later use looked it up again";
  }
}

}  // namespace
}  // namespace zel::test
