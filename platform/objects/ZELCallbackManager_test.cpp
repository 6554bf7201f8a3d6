/*
 * Checks on a single thread how callbacks are subscribed, dispatched and removed, by comparing the
 * labels they log with the expected list. A Probe passes the address of a Reaction as client data.
 * When a dispatch reaches Probe::Hit, it logs the label and then runs the action, which may
 * remove, subscribe, dispatch again or destroy. Probes of one test write to one shared log, so the
 * order across subscribers shows. Reactions must outlive the callbacks that point to them, so the
 * fixture or the World owns them, not the subscribers. Arguments passed to a callback are checked
 * with a separate subscriber that keeps them.
 */
#include "ZELCallbackManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ZELNotification.h"
#include "zel_test_seams.h"

namespace {

// What a callback does when called: log its label, then act (subscribe, remove, destroy...).
struct Reaction {
  std::string label;
  // May be empty, in which case the callback only logs. It is stored outside the subscriber, so it
  // and its captures stay alive while it runs, even if it deletes that subscriber.
  std::function<void()> action;
};

// A subscriber whose callbacks log into a shared list.
class Probe : public ZELEventSubscriber {
 public:
  // The log is held by reference and must outlive the probe. Tests pass the fixture's log_, which
  // is destroyed after the locals of the test body.
  explicit Probe(std::vector<std::string>& log) : log_(log) {}

  // Returns the handle from AddCallback, which is null when the subscription is refused. Tests
  // keep it to remove this one callback later.
  ZELCallback On(ZELEventSubscriber* publisher, const char* event, Reaction* reaction) {
    return AddCallback(publisher, event, ZELSubscriberMethodOf(&Probe::Hit), reaction);
  }

  void Hit(ZELCallbackManager*, const char*, ZELNotification*, void*, void* clientData) {
    auto* reaction = static_cast<Reaction*>(clientData);
    // Logged before the action for two reasons: log_ can no longer be reached once the action has
    // destroyed this object, and a nested dispatch must log its labels after the one that started
    // it.
    log_.push_back(reaction->label);
    // The action may destroy this object: nothing of it is used afterwards.
    if (reaction->action) reaction->action();
  }

 private:
  std::vector<std::string>& log_;
};

// GoogleTest builds a new fixture for each test, so the log and the reactions start empty every
// time.
class CallbackTest : public ::testing::Test {
 protected:
  // TearDown also runs when a failed ASSERT has ended the test body early, so the allocation
  // setting goes back to 0 on that path too.
  void TearDown() override { zel::testing::FailAllocation(0); }

  // The returned pointer stays valid until the fixture is destroyed, since push_back on a deque
  // does not move existing elements. That also lets an action call React while it is itself
  // running from an element of the same deque.
  Reaction* React(std::string label, std::function<void()> action = {}) {
    reactions_.push_back({std::move(label), std::move(action)});
    return &reactions_.back();
  }

  // Clears the log first, so the result holds the labels of this dispatch alone, nested ones
  // included. It returns a copy that later dispatches do not change. If a callback throws, nothing
  // is returned, but the labels logged so far remain in log_.
  std::vector<std::string> Dispatch(ZELCallbackManager& manager, const char* event) {
    log_.clear();
    manager.DispatchCallbacks(event, nullptr, nullptr);
    return log_;
  }

  std::vector<std::string> log_;
  std::deque<Reaction> reactions_;  // stable addresses: callbacks hold them as client data
};

using Log = std::vector<std::string>;

// Keeps every argument of its last call.
class ArgumentProbe : public ZELEventSubscriber {
 public:
  void Hit(ZELCallbackManager* from, const char* name, ZELNotification* sent, void* dispatch, void* client) {
    ++calls;
    publisher = from;
    event = name;
    notification = sent;
    dispatchData = dispatch;
    clientData = client;
  }
  int calls = 0;
  ZELCallbackManager* publisher = nullptr;
  // A string rather than the pointer received, so the test can compare the text after the dispatch
  // without relying on how long the caller's name lives.
  std::string event;
  ZELNotification* notification = nullptr;
  void* dispatchData = nullptr;
  void* clientData = nullptr;
};

TEST_F(CallbackTest, DispatchPassesEveryArgumentThrough) {
  ZELCallbackManager manager;
  ArgumentProbe probe;
  int clientToken = 0;
  int dispatchToken = 0;
  ZELNotification notification;
  {
    std::string subscribedName = "ZELTestChangedEvt";  // the manager keeps its own copy of the name
    ASSERT_NE(nullptr, probe.AddCallback(&manager, subscribedName.c_str(), ZELSubscriberMethodOf(&ArgumentProbe::Hit),
                                         &clientToken));
  }
  // Built after subscribedName has gone out of scope, so the match has to come from the characters
  // of the name and not from the pointer used to subscribe.
  std::string dispatchedName = "ZELTestChangedEvt";
  manager.DispatchCallbacks(dispatchedName.c_str(), &notification, &dispatchToken);
  EXPECT_EQ(1, probe.calls);
  EXPECT_EQ(&manager, probe.publisher);
  EXPECT_EQ("ZELTestChangedEvt", probe.event);
  EXPECT_EQ(&notification, probe.notification);
  EXPECT_EQ(&dispatchToken, probe.dispatchData);
  EXPECT_EQ(&clientToken, probe.clientData);

  // The second dispatch passes nulls to separate the two kinds of data: notification and dispatch
  // data belong to the dispatch and become null, while client data belongs to the subscription and
  // stays the same.
  manager.DispatchCallbacks(dispatchedName.c_str(), nullptr, nullptr);
  EXPECT_EQ(2, probe.calls);
  EXPECT_EQ(nullptr, probe.notification);
  EXPECT_EQ(nullptr, probe.dispatchData);
  EXPECT_EQ(&clientToken, probe.clientData);
}

// An object that publishes its events through a manager it owns.
class Delegating : public ZELEventSubscriber {
 public:
  // The method is const but hands out a pointer through which callbacks are added, which is why
  // events is mutable.
  ZELCallbackManager* GetCallbackManager() const override { return &events; }
  mutable ZELCallbackManager events;
};

// The publisher named when subscribing need not be a manager: its GetCallbackManager says where
// the callback goes. The callback then receives that manager as its publisher argument, not the
// Delegating object, while removal is still asked for with the Delegating object.
TEST_F(CallbackTest, SubscriptionGoesToThePublishersManager) {
  Delegating publisher;
  ArgumentProbe probe;
  ASSERT_NE(nullptr, probe.AddCallback(&publisher, "Evt", ZELSubscriberMethodOf(&ArgumentProbe::Hit)));
  EXPECT_EQ(1, publisher.events.GetCallbackCount("Evt"));
  publisher.events.DispatchCallbacks("Evt", nullptr, nullptr);
  EXPECT_EQ(1, probe.calls);
  EXPECT_EQ(&publisher.events, probe.publisher);
  EXPECT_EQ(S_OK, probe.RemoveCallbacksOn(&publisher, "Evt"));
  EXPECT_EQ(0, publisher.events.GetCallbackCount());
}

// "Ev" and "EvtX" surround "Evt" so that a comparison stopping at the shorter name would show up
// as an extra label. On manager there are three callbacks for "Evt" plus one for each of the other
// two names, hence the total of 5; the sixth subscription is on other and must not count.
TEST_F(CallbackTest, DispatchCallsTheEventsCallbacksOnceEachInSubscriptionOrder) {
  ZELCallbackManager manager;
  ZELCallbackManager other;
  Probe first(log_);
  Probe second(log_);
  first.On(&manager, "Evt", React("first.1"));
  second.On(&manager, "Evt", React("second"));
  first.On(&manager, "Evt", React("first.2"));  // a second callback of the same subscriber
  first.On(&manager, "EvtX", React("longer name"));
  first.On(&manager, "Ev", React("shorter name"));
  first.On(&other, "Evt", React("other manager"));

  EXPECT_EQ((Log{"first.1", "second", "first.2"}), Dispatch(manager, "Evt"));
  EXPECT_EQ((Log{"first.1", "second", "first.2"}), Dispatch(manager, std::string("Evt").c_str()));
  EXPECT_EQ((Log{"longer name"}), Dispatch(manager, "EvtX"));
  EXPECT_EQ((Log{"other manager"}), Dispatch(other, "Evt"));
  EXPECT_EQ(Log{}, Dispatch(manager, "evt"));  // names are case-sensitive
  EXPECT_EQ(Log{}, Dispatch(manager, ""));
  EXPECT_EQ(Log{}, Dispatch(manager, nullptr));
  EXPECT_EQ(3, manager.GetCallbackCount("Evt"));
  EXPECT_EQ(5, manager.GetCallbackCount());
  EXPECT_EQ(0, manager.GetCallbackCount("Missing"));
}

// Each call lacks exactly one requirement and has the rest in order, so a null result can be
// traced to that one. The last is a publisher that exists but has no manager.
TEST_F(CallbackTest, SubscriptionNeedsAPublisherWithAManagerAnEventAndAMethod) {
  ZELCallbackManager manager;
  ZELEventSubscriber plain;  // publishes nothing
  Probe probe(log_);
  Reaction* reaction = React("never");
  EXPECT_EQ(nullptr, probe.AddCallback(nullptr, "Evt", ZELSubscriberMethodOf(&Probe::Hit), reaction));
  EXPECT_EQ(nullptr, probe.AddCallback(&manager, nullptr, ZELSubscriberMethodOf(&Probe::Hit), reaction));
  EXPECT_EQ(nullptr, probe.AddCallback(&manager, "Evt", nullptr, reaction));
  EXPECT_EQ(nullptr, probe.AddCallback(&plain, "Evt", ZELSubscriberMethodOf(&Probe::Hit), reaction));
  EXPECT_EQ(nullptr, plain.GetCallbackManager());
  EXPECT_EQ(&manager, manager.GetCallbackManager());
  EXPECT_EQ(0, manager.GetCallbackCount());
  EXPECT_EQ(Log{}, Dispatch(manager, "Evt"));
}

// A failed subscription must leave no half-made entry: the handle is null and the count stays 0.
// The same probe and manager then accept the next subscription, and the dispatch shows that one
// alone.
TEST_F(CallbackTest, FailedAllocationSubscribesNothing) {
  ZELCallbackManager manager;
  Probe probe(log_);
  zel::testing::FailAllocation(1);
  EXPECT_EQ(nullptr, probe.On(&manager, "Evt", React("failed")));
  EXPECT_EQ(0, manager.GetCallbackCount());
  EXPECT_NE(nullptr, probe.On(&manager, "Evt", React("next")));
  EXPECT_EQ((Log{"next"}), Dispatch(manager, "Evt"));
}

// Two publishers P and Q, two subscribers S and T, events A and B: every subscriber has one
// callback per publisher and event, S a second one on P for A.
struct World {
  // Labels are built from subscriber, publisher and event, so "S", "P" and "A" give "SPA". The
  // loops make 2 x 2 x 2 = 8 callbacks and "SPA2" is the ninth, a second one for the same three,
  // so that removing one handle can be told from removing by event.
  explicit World(std::vector<std::string>& log)
      : P(std::make_unique<ZELCallbackManager>()),
        Q(std::make_unique<ZELCallbackManager>()),
        S(std::make_unique<Probe>(log)),
        T(std::make_unique<Probe>(log)) {
    for (auto [name, probe] : {std::pair{"S", S.get()}, std::pair{"T", T.get()}})
      for (auto [publisherName, publisher] : {std::pair{"P", P.get()}, std::pair{"Q", Q.get()}})
        for (const char* event : {"A", "B"})
          Subscribe(probe, std::string(name) + publisherName + event, publisher, event);
    Subscribe(S.get(), "SPA2", P.get(), "A");
  }

  void Subscribe(Probe* probe, const std::string& label, ZELCallbackManager* publisher, const char* event) {
    reactions.push_back({label, {}});
    handles[label] = probe->On(publisher, event, &reactions.back());
  }

  // Labels of every callback still called, sorted; checks the counts agree with the calls.
  std::vector<std::string> Called(std::vector<std::string>& log) {
    std::vector<std::string> all;
    for (ZELCallbackManager* manager : {P.get(), Q.get()}) {
      // A removal case may already have destroyed this publisher, which leaves its pointer null.
      if (!manager) continue;
      for (const char* event : {"A", "B"}) {
        // Cleared for each event, so that the size of the log is the number of calls for this
        // event on this manager and can be compared with its count.
        log.clear();
        manager->DispatchCallbacks(event, nullptr, nullptr);
        EXPECT_EQ(static_cast<int>(log.size()), manager->GetCallbackCount(event));
        all.insert(all.end(), log.begin(), log.end());
      }
    }
    // Dispatch order on P for A is SPA, TPA, SPA2. Sorting makes the result independent of that
    // order, so two lists can be compared directly.
    std::sort(all.begin(), all.end());
    return all;
  }

  // Declared before the publishers and subscribers because members are destroyed in reverse order:
  // the subscribers go first, then the publishers, and the reactions their callbacks point to go
  // last.
  std::deque<Reaction> reactions;
  std::map<std::string, ZELCallback> handles;
  std::unique_ptr<ZELCallbackManager> P, Q;
  std::unique_ptr<Probe> S, T;
};

// Each case starts from a new World with its nine callbacks, applies one removal and expects
// exactly the labels in gone to disappear. Removing S's callbacks on P for "A", for example, takes
// SPA and SPA2 and leaves seven, with SPB and T's callbacks still called.
TEST_F(CallbackTest, EachRemovalDropsExactlyItsCallbacks) {
  struct Case {
    const char* removal;
    std::function<void(World&)> remove;
    std::vector<std::string> gone;
  } cases[] = {
      {"one callback", [](World& w) { EXPECT_EQ(S_OK, w.S->RemoveCallback(w.P.get(), w.handles["SPA"])); }, {"SPA"}},
      {"subscriber's callbacks for an event",
       [](World& w) { EXPECT_EQ(S_OK, w.S->RemoveCallbacksOn(w.P.get(), "A")); },
       {"SPA", "SPA2"}},
      {"subscriber's callbacks on a publisher",
       [](World& w) { EXPECT_EQ(S_OK, w.S->RemoveCallbacksOn(w.P.get(), nullptr)); },
       {"SPA", "SPA2", "SPB"}},
      {"no callback for that event", [](World& w) { EXPECT_EQ(S_OK, w.S->RemoveCallbacksOn(w.P.get(), "C")); }, {}},
      {"publisher drops one subscriber's",
       [](World& w) { EXPECT_EQ(S_OK, w.P->RemoveSubscriberCallbacks(w.S.get())); },
       {"SPA", "SPA2", "SPB"}},
      {"publisher drops everyone's",
       [](World& w) { EXPECT_EQ(S_OK, w.P->RemoveSubscriberCallbacks(nullptr)); },
       {"SPA", "SPA2", "SPB", "TPA", "TPB"}},
      {"subscriber removes all of its callbacks",
       [](World& w) { w.S->RemoveAllCallbacks(); },
       {"SPA", "SPA2", "SPB", "SQA", "SQB"}},
      {"subscriber destroyed", [](World& w) { w.S.reset(); }, {"SPA", "SPA2", "SPB", "SQA", "SQB"}},
      {"publisher destroyed", [](World& w) { w.P.reset(); }, {"SPA", "SPA2", "SPB", "TPA", "TPB"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removal);
    World world(log_);
    std::vector<std::string> expected = world.Called(log_);
    ASSERT_EQ(9u, expected.size());
    c.remove(world);
    // Erasing keeps the order of what remains, so expected stays sorted and can be compared with
    // the sorted result of Called.
    std::erase_if(expected, [&](const std::string& label) {
      return std::find(c.gone.begin(), c.gone.end(), label) != c.gone.end();
    });
    EXPECT_EQ(expected, world.Called(log_));
  }
}

// Null arguments give E_INVALIDARG. Arguments that are present but do not belong together give
// E_FAIL, as a valid handle does with the wrong publisher or the wrong subscriber. A handle works
// once: removing sqa takes the total from 9 to 8, and the second try changes nothing.
TEST_F(CallbackTest, RemovalsRefuseWhatTheyCannotRemove) {
  World world(log_);
  ZELEventSubscriber plain;
  ZELCallback spa = world.handles["SPA"];
  ZELCallback sqa = world.handles["SQA"];
  EXPECT_EQ(E_INVALIDARG, world.S->RemoveCallback(nullptr, spa));
  EXPECT_EQ(E_INVALIDARG, world.S->RemoveCallback(world.P.get(), nullptr));
  EXPECT_EQ(E_FAIL, world.S->RemoveCallback(world.Q.get(), spa));  // on another publisher
  EXPECT_EQ(E_FAIL, world.T->RemoveCallback(world.P.get(), spa));  // another subscriber's
  EXPECT_EQ(E_FAIL, world.S->RemoveCallback(&plain, spa));         // publisher without a manager
  EXPECT_EQ(E_INVALIDARG, world.S->RemoveCallbacksOn(nullptr, "A"));
  EXPECT_EQ(E_FAIL, world.S->RemoveCallbacksOn(&plain, "A"));
  EXPECT_EQ(E_FAIL, plain.RemoveSubscriberCallbacks(world.S.get()));
  EXPECT_EQ(9u, world.Called(log_).size());  // none of the refusals removed anything

  EXPECT_EQ(S_OK, world.S->RemoveCallback(world.Q.get(), sqa));
  EXPECT_EQ(E_FAIL, world.S->RemoveCallback(world.Q.get(), sqa));  // already removed
  EXPECT_EQ(8u, world.Called(log_).size());
}

TEST_F(CallbackTest, InterfaceSubscriptionsAreNotSupported) {
  ZELCallbackManager manager;
  ZELBaseUnknown target;
  EXPECT_EQ(E_NOTIMPL, manager.AddSubscription(IID_ZELBaseUnknown, &target));
  EXPECT_EQ(E_NOTIMPL, manager.AddSubscription("ZELBaseUnknown", &target));
  EXPECT_EQ(E_NOTIMPL, manager.AddSubscription(static_cast<const char*>(nullptr), nullptr));
  EXPECT_EQ(E_NOTIMPL, manager.RemoveSubscriptionsOn(IID_ZELBaseUnknown));
  EXPECT_EQ(E_NOTIMPL, manager.RemoveSubscriptionsOn("ZELBaseUnknown"));
  EXPECT_EQ(E_NOTIMPL, manager.RemoveInterfaceSubscriptions(IID_ZELBaseUnknown, &target));
  EXPECT_EQ(E_NOTIMPL, manager.RemoveInterfaceSubscriptions(static_cast<const char*>(nullptr), nullptr));
  // Still the count the object was created with, so none of the refused calls kept a reference to
  // target.
  EXPECT_EQ(1u, target.GetReferenceCount());
}

// A subscription ties one manager object to one subscriber object, so copying either side must not
// duplicate it. Assignment likewise neither brings over the source's callbacks nor drops those of
// the target.
TEST_F(CallbackTest, CopiesStartWithoutCallbacks) {
  ZELCallbackManager original;
  Probe probe(log_);
  probe.On(&original, "Evt", React("on original"));
  ZELCallbackManager copy(original);
  EXPECT_EQ(0, copy.GetCallbackCount());
  EXPECT_EQ(Log{}, Dispatch(copy, "Evt"));
  ZELCallbackManager assigned;
  probe.On(&assigned, "Evt", React("on assigned"));
  assigned = original;  // keeps its own callbacks
  EXPECT_EQ((Log{"on assigned"}), Dispatch(assigned, "Evt"));
  EXPECT_EQ((Log{"on original"}), Dispatch(original, "Evt"));

  ZELCallback held = probe.On(&original, "Other", React("held by the original subscriber"));
  {
    Probe probeCopy(probe);
    EXPECT_EQ(E_FAIL, probeCopy.RemoveCallback(&original, held));  // the copy holds none of them
  }                                                                // and destroying it removes none of them
  EXPECT_EQ((Log{"held by the original subscriber"}), Dispatch(original, "Other"));
  EXPECT_EQ(2, original.GetCallbackCount());
}

TEST_F(CallbackTest, SubscriberCanSubscribeAgainAfterRemovingEverything) {
  ZELCallbackManager manager;
  Probe probe(log_);
  probe.On(&manager, "Evt", React("before"));
  probe.RemoveAllCallbacks();
  probe.On(&manager, "Evt", React("after"));
  EXPECT_EQ((Log{"after"}), Dispatch(manager, "Evt"));
}

TEST_F(CallbackTest, CallbackRemovedDuringADispatchIsSkippedFromThenOn) {
  // "second" removes one callback while it runs; "third" belongs to another subscriber.
  struct Case {
    const char* removed;
    // Index into both owners and handles: 0 and 1 belong to mine, 2 belongs to theirs.
    int target;
    // Labels of the dispatch in which the removal happens. Removing index 0 or 1 changes nothing
    // here because those callbacks have already been called; removing index 2 takes "third" out
    // before its turn.
    Log during;
    Log next;
  } cases[] = {
      {"an earlier one", 0, {"first", "second", "third"}, {"second", "third"}},
      {"itself", 1, {"first", "second", "third"}, {"first", "third"}},
      {"a later one of another subscriber", 2, {"first", "second"}, {"first", "second"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removed);
    ZELCallbackManager manager;
    Probe mine(log_);
    Probe theirs(log_);
    Probe* owners[] = {&mine, &mine, &theirs};
    ZELCallback handles[3] = {};
    handles[0] = mine.On(&manager, "Evt", React("first"));
    // When "second" is not the one removed, it runs again in the next dispatch. Without this flag
    // it would repeat the removal with a used handle, and the S_OK check would fail.
    bool removed = false;
    // Captures handles by reference because handles[1] and handles[2] are filled in after this
    // closure is made, but before the first dispatch runs it.
    handles[1] = mine.On(&manager, "Evt", React("second", [&] {
      if (removed) return;
      removed = true;
      EXPECT_EQ(S_OK, owners[c.target]->RemoveCallback(&manager, handles[c.target]));
    }));
    handles[2] = theirs.On(&manager, "Evt", React("third"));
    EXPECT_EQ(c.during, Dispatch(manager, "Evt"));
    EXPECT_EQ(c.next, Dispatch(manager, "Evt"));
  }
}

TEST_F(CallbackTest, CallbackSubscribedDuringADispatchIsCalledFromTheNext) {
  ZELCallbackManager manager;
  Probe probe(log_);
  bool subscribed = false;
  probe.On(&manager, "Evt", React("subscriber", [&] {
    if (!subscribed) probe.On(&manager, "Evt", React("added"));
    subscribed = true;
  }));
  EXPECT_EQ((Log{"subscriber"}), Dispatch(manager, "Evt"));
  EXPECT_EQ((Log{"subscriber", "added"}), Dispatch(manager, "Evt"));
}

// At depth 0 "outer" starts a nested dispatch, which logs "outer" and "second" in full. The outer
// dispatch then goes on to its own "second", which gives outer, outer, second, second. The depth
// check stops the recursion after one level.
TEST_F(CallbackTest, CallbackMayDispatchAgain) {
  ZELCallbackManager manager;
  Probe probe(log_);
  int depth = 0;
  probe.On(&manager, "Evt", React("outer", [&] {
    if (depth++ == 0) manager.DispatchCallbacks("Evt", nullptr, nullptr);
  }));
  probe.On(&manager, "Evt", React("second"));
  EXPECT_EQ((Log{"outer", "outer", "second", "second"}), Dispatch(manager, "Evt"));
}

// Deleting the subscriber from its own callback takes its other callbacks along, both the later
// one on this manager and the one on elsewhere. The running dispatch must still find its way on to
// the bystander, although the entry it was called from has been removed.
TEST_F(CallbackTest, SubscriberDestroyedInsideItsOwnCallback) {
  ZELCallbackManager manager;
  ZELCallbackManager elsewhere;
  Probe bystander(log_);
  auto* doomed = new Probe(log_);
  doomed->On(&elsewhere, "Evt", React("doomed elsewhere"));
  doomed->On(&manager, "Evt", React("doomed", [&] { delete doomed; }));
  bystander.On(&manager, "Evt", React("bystander"));
  doomed->On(&manager, "Evt", React("doomed again"));  // gone before its turn
  EXPECT_EQ((Log{"doomed", "bystander"}), Dispatch(manager, "Evt"));
  EXPECT_EQ((Log{"bystander"}), Dispatch(manager, "Evt"));
  EXPECT_EQ(Log{}, Dispatch(elsewhere, "Evt"));
  EXPECT_EQ(0, elsewhere.GetCallbackCount());
}

// The victim is subscribed after the killer, so it is destroyed while still waiting for its turn.
// Dispatch is called just once, since another run of the killer would delete the same object
// again.
TEST_F(CallbackTest, SubscriberDestroyedByAnotherCallbackIsSkipped) {
  ZELCallbackManager manager;
  Probe killer(log_);
  auto* victim = new Probe(log_);
  killer.On(&manager, "Evt", React("killer", [&] { delete victim; }));
  victim->On(&manager, "Evt", React("victim"));
  EXPECT_EQ((Log{"killer"}), Dispatch(manager, "Evt"));
  EXPECT_EQ(1, manager.GetCallbackCount());
}

// At the deletion two calls of Hit on this probe are on the stack, the outer and the nested one.
// The destructor must wait for neither, as they can end only after it returns. Both then finish
// without touching the probe, because running the action is the last thing Hit does.
TEST_F(CallbackTest, SubscriberDestroyedInsideANestedDispatchOfItsOwnCallback) {
  ZELCallbackManager manager;
  auto* probe = new Probe(log_);
  int depth = 0;
  probe->On(&manager, "Evt", React("outer", [&] {
    if (depth++ == 0)
      manager.DispatchCallbacks("Evt", nullptr, nullptr);
    else
      delete probe;  // its callback runs twice on this thread: no wait for itself
  }));
  EXPECT_EQ((Log{"outer", "outer"}), Dispatch(manager, "Evt"));
  EXPECT_EQ(0, manager.GetCallbackCount());
}

TEST_F(CallbackTest, DestroyedSubscriberIsNeverCalled) {
  ZELCallbackManager first;
  ZELCallbackManager second;
  auto* probe = new Probe(log_);
  probe->On(&first, "Evt", React("first"));
  probe->On(&second, "Evt", React("second"));
  probe->On(&second, "Other", React("second other"));
  delete probe;
  EXPECT_EQ(0, first.GetCallbackCount());
  EXPECT_EQ(0, second.GetCallbackCount());
  EXPECT_EQ(Log{}, Dispatch(first, "Evt"));
  EXPECT_EQ(Log{}, Dispatch(second, "Evt"));
  EXPECT_EQ(Log{}, Dispatch(second, "Other"));
}

// Here the subscribers outlive a manager they are subscribed on. Their destructors must pass over
// the callbacks that went with it and still remove the one on survivor, which the final count of 0
// shows.
TEST_F(CallbackTest, ManagerDestroyedBeforeItsSubscribers) {
  ZELCallbackManager survivor;
  auto first = std::make_unique<Probe>(log_);
  auto second = std::make_unique<Probe>(log_);
  auto manager = std::make_unique<ZELCallbackManager>();
  ZELCallback handle = first->On(manager.get(), "Evt", React("first"));
  second->On(manager.get(), "Evt", React("second"));
  first->On(&survivor, "Evt", React("first on survivor"));
  manager.reset();
  EXPECT_EQ(E_FAIL, first->RemoveCallback(&survivor, handle));  // that callback went with its manager
  EXPECT_EQ((Log{"first on survivor"}), Dispatch(survivor, "Evt"));
  first.reset();
  second.reset();
  EXPECT_EQ(0, survivor.GetCallbackCount());
}

TEST_F(CallbackTest, ManagerDestroyedDuringItsOwnDispatchStopsIt) {
  auto* manager = new ZELCallbackManager;
  Probe probe(log_);
  probe.On(manager, "Evt", React("destroyer", [&] { delete manager; }));
  probe.On(manager, "Evt", React("after"));
  log_.clear();
  // The callback deletes the manager while this call is still running on it. The call has to
  // return without using the manager again, and "after" must not be called. The log is read from
  // the fixture, which does not depend on the manager.
  manager->DispatchCallbacks("Evt", nullptr, nullptr);
  EXPECT_EQ((Log{"destroyer"}), log_);
}

// A manager that subscribes to its own events, then goes inside one of them.
class SelfListening : public ZELCallbackManager {
 public:
  // The object is publisher and subscriber at once. It subscribes twice so that a second callback
  // is still due when the first one destroys the object; if the dispatch went on, the count would
  // not stay at 1.
  explicit SelfListening(int& calls) : calls_(calls) {
    AddCallback(this, "Evt", ZELSubscriberMethodOf(&SelfListening::Hit));
    AddCallback(this, "Evt", ZELSubscriberMethodOf(&SelfListening::Hit));
  }
  void Hit(ZELCallbackManager*, const char*, ZELNotification*, void*, void*) {
    // Must come before the deletion, since calls_ is a member. The int it refers to belongs to the
    // test and can be read once the object is gone.
    ++calls_;
    delete this;
  }

 private:
  int& calls_;
};

TEST_F(CallbackTest, ManagerListeningToItselfMayDestroyItselfInItsCallback) {
  int calls = 0;
  auto* manager = new SelfListening(calls);
  manager->DispatchCallbacks("Evt", nullptr, nullptr);
  EXPECT_EQ(1, calls);
}

// The log is cleared and read by hand because the exception would discard the return value of
// Dispatch. The probe is on the heap so that it can be destroyed right after the throw, which
// checks that the manager still lets go of both callbacks.
TEST_F(CallbackTest, CallbackThatThrowsEndsTheDispatchAndLeavesEverythingUsable) {
  ZELCallbackManager manager;
  auto* probe = new Probe(log_);
  probe->On(&manager, "Evt", React("thrower", [] { throw std::runtime_error("from a callback"); }));
  probe->On(&manager, "Evt", React("after"));
  log_.clear();
  EXPECT_THROW(manager.DispatchCallbacks("Evt", nullptr, nullptr), std::runtime_error);
  EXPECT_EQ((Log{"thrower"}), log_);
  delete probe;  // would wait forever if the dispatch had left the call counted as running
  EXPECT_EQ(0, manager.GetCallbackCount());
}

}  // namespace
