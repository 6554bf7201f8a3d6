/*
 * Exercises the root object directly, through small derived structs and through the callback
 * manager and notification classes. One table pins vtable positions, read from the bytes of member
 * pointers. Tracked counts constructor and destructor runs in static counters, which its fixture
 * resets before each test. The other tests cover interface queries, unsupported operations,
 * identity and meta-class answers. Objects on the stack are kept at one reference or more, since
 * dropping the last one would delete them.
 */
#include "ZELBaseUnknown.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "ZELCallbackManager.h"
#include "ZELMetaClass.h"
#include "ZELNotification.h"
#include "zel_test_seams.h"

namespace {

// Under the Itanium C++ ABI a pointer to a virtual member function holds 1 + the byte offset of
// its vtable slot; the destructor takes two slots (complete and deleting).
template <class Method>
std::ptrdiff_t VtableIndexOf(Method method) {
  // The pointer is two words here: the function or slot word, then the adjustment of this. A
  // target with another size fails at compile time instead of yielding wrong indices.
  static_assert(sizeof(Method) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  std::memcpy(words, &method, sizeof words);
  if ((words[0] & 1) == 0) return -1;  // not virtual
  // With 8-byte pointers, index 10 is stored as 1 + 80 = 81, and (81 - 1) / 8 gives 10 back.
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

TEST(ZELBaseUnknownTest, VirtualOperationsKeepTheirSlots) {
  using B = ZELBaseUnknown;
  using S = ZELEventSubscriber;
  using M = ZELCallbackManager;
  // Indices count from 0, and 8 and 9 are left out because the destructor's two entries sit there.
  // The class header counts slots from 1 and the destructor once, so AddRef is slot 2 there and
  // index 1 here, while GetMetaObject is 10 in both. The casts below pick one overload where a
  // name has two.
  struct Case {
    const char* operation;
    std::ptrdiff_t index;
    std::ptrdiff_t expected;
  } cases[] = {
      {"QueryInterface by IID", VtableIndexOf(static_cast<HRESULT (B::*)(const IID&, void**)>(&B::QueryInterface)), 0},
      {"AddRef", VtableIndexOf(&B::AddRef), 1},
      {"Release", VtableIndexOf(&B::Release), 2},
      {"GetTypeInfoCount", VtableIndexOf(&B::GetTypeInfoCount), 3},
      {"GetTypeInfo", VtableIndexOf(&B::GetTypeInfo), 4},
      {"GetIDsOfNames", VtableIndexOf(&B::GetIDsOfNames), 5},
      {"Invoke", VtableIndexOf(&B::Invoke), 6},
      {"QueryInterface by name", VtableIndexOf(static_cast<HRESULT (B::*)(const char*, void**)>(&B::QueryInterface)),
       7},
      {"GetMetaObject", VtableIndexOf(&B::GetMetaObject), 10},
      {"IsA", VtableIndexOf(&B::IsA), 11},
      {"IsAKindOf", VtableIndexOf(&B::IsAKindOf), 12},
      {"GetImpl", VtableIndexOf(&B::GetImpl), 13},
      {"SetImpl", VtableIndexOf(&B::SetImpl), 14},
      {"IsNull", VtableIndexOf(&B::IsNull), 15},
      {"IsEqual", VtableIndexOf(&B::IsEqual), 16},
      {"ChangeComponentState", VtableIndexOf(&B::ChangeComponentState), 17},
      {"AddCallback", VtableIndexOf(&S::AddCallback), 18},
      {"RemoveCallback", VtableIndexOf(&S::RemoveCallback), 19},
      {"RemoveCallbacksOn", VtableIndexOf(&S::RemoveCallbacksOn), 20},
      {"RemoveSubscriberCallbacks", VtableIndexOf(&S::RemoveSubscriberCallbacks), 21},
      {"GetCallbackManager", VtableIndexOf(&S::GetCallbackManager), 22},
      {"AddSubscription by IID",
       VtableIndexOf(static_cast<HRESULT (S::*)(const IID&, ZELBaseUnknown*)>(&S::AddSubscription)), 23},
      {"AddSubscription by name",
       VtableIndexOf(static_cast<HRESULT (S::*)(const char*, ZELBaseUnknown*)>(&S::AddSubscription)), 24},
      {"RemoveSubscriptionsOn by IID",
       VtableIndexOf(static_cast<HRESULT (S::*)(const IID&)>(&S::RemoveSubscriptionsOn)), 25},
      {"RemoveSubscriptionsOn by name",
       VtableIndexOf(static_cast<HRESULT (S::*)(const char*)>(&S::RemoveSubscriptionsOn)), 26},
      {"RemoveInterfaceSubscriptions by IID",
       VtableIndexOf(static_cast<HRESULT (S::*)(const IID&, ZELBaseUnknown*)>(&S::RemoveInterfaceSubscriptions)), 27},
      {"RemoveInterfaceSubscriptions by name",
       VtableIndexOf(static_cast<HRESULT (S::*)(const char*, ZELBaseUnknown*)>(&S::RemoveInterfaceSubscriptions)), 28},
      // The manager's overrides stay in the slots they override.
      {"manager GetMetaObject", VtableIndexOf(&M::GetMetaObject), 10},
      {"manager IsA", VtableIndexOf(&M::IsA), 11},
      {"manager IsAKindOf", VtableIndexOf(&M::IsAKindOf), 12},
      {"manager GetCallbackManager", VtableIndexOf(&M::GetCallbackManager), 22},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.index) << c.operation;
}

// Counts constructions and destructions, to see what new, delete and Release really ran.
struct Tracked : ZELBaseUnknown {
  static inline int constructed = 0;
  static inline int destroyed = 0;
  Tracked() { ++constructed; }
  ~Tracked() override { ++destroyed; }
};

class TrackedTest : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::constructed = Tracked::destroyed = 0; }
  // Disarms a failure that is still pending, so that it cannot hit an allocation of a later test.
  void TearDown() override { zel::testing::FailAllocation(0); }
};

TEST_F(TrackedTest, ReleaseOfTheLastReferenceDestroysTheObject) {
  Tracked* object = new Tracked;
  ASSERT_NE(nullptr, object);
  EXPECT_EQ(1u, object->GetReferenceCount());
  EXPECT_EQ(2u, object->AddRef());
  EXPECT_EQ(3u, object->AddRef());
  EXPECT_EQ(2u, object->Release());
  EXPECT_EQ(1u, object->Release());
  EXPECT_EQ(0, Tracked::destroyed);
  // The count has gone 1, 2, 3, 2, 1 with the object still alive; this call takes it to 0. Release
  // returns a saved value, so the 0 can be read although the object is gone.
  EXPECT_EQ(0u, object->Release());
  EXPECT_EQ(1, Tracked::destroyed);  // and its memory went back through ZELFree (ASan checks the pairing)
}

TEST_F(TrackedTest, FailedClassAllocationConstructsNothing) {
  zel::testing::FailAllocation(1);
  // The class-level operator new is noexcept, so the new-expression tests its result and skips the
  // constructor on null. That is why constructed stays 0.
  Tracked* failed = new Tracked;
  EXPECT_EQ(nullptr, failed);
  EXPECT_EQ(0, Tracked::constructed);

  Tracked* next = new Tracked;  // only the armed allocation fails
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(1, Tracked::constructed);
  delete next;
  EXPECT_EQ(1, Tracked::destroyed);
}

TEST_F(TrackedTest, CopyStartsWithOneReferenceAndAssignmentKeepsTheCount) {
  Tracked original;
  original.AddRef();
  original.AddRef();
  Tracked copy(original);
  EXPECT_EQ(1u, copy.GetReferenceCount());
  copy = original;
  EXPECT_EQ(1u, copy.GetReferenceCount());
  EXPECT_EQ(3u, original.GetReferenceCount());
  // Two calls bring the count from 3 back to 1 and no lower: original is on the stack, and a last
  // Release would delete memory that never came from ZELAllocate.
  original.Release();
  original.Release();
}

TEST(ZELBaseUnknownTest, QueryInterfaceAnswersTheObjectForWhatItIs) {
  const IID other = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  struct Case {
    const char* what;
    const IID* iid;
    const char* name;
    HRESULT expected;
  } cases[] = {
      {"root IID", &IID_ZELBaseUnknown, nullptr, S_OK},
      {"unknown IID", &other, nullptr, E_NOINTERFACE},
      {"its class", nullptr, "ZELCallbackManager", S_OK},
      {"its base class", nullptr, "ZELBaseUnknown", S_OK},
      {"an unrelated class", nullptr, "ZELNotification", E_NOINTERFACE},
      {"empty class name", nullptr, "", E_NOINTERFACE},
      {"null class name", nullptr, nullptr, E_NOINTERFACE},
  };
  ZELCallbackManager manager;
  for (const Case& c : cases) {
    void* answer = &answer;  // garbage that a refusal must overwrite
    // A null iid selects the query by name, so the row with both fields null tests the null class
    // name.
    HRESULT status = c.iid ? manager.QueryInterface(*c.iid, &answer) : manager.QueryInterface(c.name, &answer);
    EXPECT_EQ(c.expected, status) << c.what;
    if (c.expected == S_OK) {
      EXPECT_EQ(static_cast<ZELBaseUnknown*>(&manager), answer) << c.what;
      EXPECT_EQ(2u, manager.GetReferenceCount()) << c.what;
      // The query raised the count from 1 to 2 for its caller; giving that reference back lets the
      // next row start from 1 again.
      manager.Release();
    } else {
      EXPECT_EQ(nullptr, answer) << c.what;
      EXPECT_EQ(1u, manager.GetReferenceCount()) << c.what;
    }
  }
}

TEST(ZELBaseUnknownTest, QueryInterfaceWithoutAPlaceForTheAnswerRefuses) {
  ZELBaseUnknown object;
  EXPECT_EQ(E_INVALIDARG, object.QueryInterface(IID_ZELBaseUnknown, nullptr));
  EXPECT_EQ(E_INVALIDARG, object.QueryInterface("ZELBaseUnknown", nullptr));
  // The place for the answer is checked before the match, so this gives E_INVALIDARG although a
  // null name with a valid place gives E_NOINTERFACE.
  EXPECT_EQ(E_INVALIDARG, object.QueryInterface(static_cast<const char*>(nullptr), nullptr));
  EXPECT_EQ(1u, object.GetReferenceCount());
}

TEST(ZELBaseUnknownTest, UnsupportedOperationsAnswerNotImplemented) {
  ZELBaseUnknown object;
  ZELBaseUnknown other;
  // Null arguments everywhere must not crash.
  EXPECT_EQ(E_NOTIMPL, object.GetTypeInfoCount(nullptr));
  EXPECT_EQ(E_NOTIMPL, object.GetTypeInfo(0, 0, nullptr));
  // A count of 3 with null arrays shows that the arrays are not read or written even when entries
  // are announced.
  EXPECT_EQ(E_NOTIMPL, object.GetIDsOfNames(IID_ZELBaseUnknown, nullptr, 3, 0, nullptr));
  EXPECT_EQ(E_NOTIMPL, object.Invoke(1, IID_ZELBaseUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_NOTIMPL, object.SetImpl(nullptr));
  EXPECT_EQ(E_NOTIMPL, object.SetImpl(&other));
  EXPECT_EQ(E_NOTIMPL, object.ChangeComponentState(0, 1, nullptr));
  // Out-arguments given are cleared rather than left as garbage.
  unsigned int count = 7;
  // Any non-null address will do as a start value: the null expected below can then only come from
  // the call.
  void* typeInfo = &count;
  EXPECT_EQ(E_NOTIMPL, object.GetTypeInfoCount(&count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(E_NOTIMPL, object.GetTypeInfo(0, 0, &typeInfo));
  EXPECT_EQ(nullptr, typeInfo);
  // SetImpl changed nothing.
  EXPECT_EQ(&object, object.GetImpl());
}

TEST(ZELBaseUnknownTest, IdentityOperations) {
  ZELBaseUnknown object;
  ZELBaseUnknown other;
  EXPECT_EQ(&object, object.GetImpl());
  // The level plays no part in the answer: an object is its own implementation at level 3 as at
  // the default 0.
  EXPECT_EQ(&object, object.GetImpl(3));
  EXPECT_EQ(0, object.IsNull());
  EXPECT_EQ(1, object.IsEqual(&object));
  EXPECT_EQ(0, object.IsEqual(&other));
  EXPECT_EQ(0, object.IsEqual(nullptr));
}

// A class that names its own meta-class by overriding GetMetaObject alone.
struct OwnMeta : ZELBaseUnknown {
  ZELMetaClass* GetMetaObject() const override {
    // Asks the registry anew at each call. The test below compares the results of separate calls,
    // so it relies on the same name giving back the same object.
    return fct_RetrieveMetaObject("ZELTestOwnMeta", TypeOfClass_Implementation, ZELBaseUnknown::MetaObject(), nullptr,
                                  "ZELTest", 1);
  }
};

// A manager with no meta-class of its own answers as a manager.
struct PlainManager : ZELCallbackManager {};

TEST(ZELBaseUnknownTest, ObjectsAnswerFromTheirMetaClass) {
  ZELBaseUnknown root;
  ZELNotification notification;
  ZELCallbackManager manager;
  PlainManager derived;
  OwnMeta own;
  struct Case {
    const ZELBaseUnknown* object;
    ZELMetaClass* meta;
    const char* name;
    const char* alsoKindOf;
    const char* notKindOf;
  } cases[] = {
      {&root, ZELBaseUnknown::MetaObject(), "ZELBaseUnknown", "ZELBaseUnknown", "ZELCallbackManager"},
      {&notification, ZELNotification::MetaObject(), "ZELNotification", "ZELBaseUnknown", "ZELCallbackManager"},
      {&manager, ZELCallbackManager::MetaObject(), "ZELCallbackManager", "ZELBaseUnknown", "ZELNotification"},
      {&derived, ZELCallbackManager::MetaObject(), "ZELCallbackManager", "ZELBaseUnknown", "PlainManager"},
      {&own, own.GetMetaObject(), "ZELTestOwnMeta", "ZELBaseUnknown", "ZELNotification"},
  };
  // PlainManager inherits the manager's GetMetaObject, so its row expects the manager's name, and
  // 0 for "PlainManager", which is a C++ type name that its meta-class does not know.
  for (const Case& c : cases) {
    EXPECT_EQ(c.meta, c.object->GetMetaObject()) << c.name;
    EXPECT_STREQ(c.name, c.object->IsA());
    EXPECT_EQ(1, c.object->IsAKindOf(c.name)) << c.name;
    EXPECT_EQ(1, c.object->IsAKindOf(c.alsoKindOf)) << c.name;
    EXPECT_EQ(0, c.object->IsAKindOf(c.notKindOf)) << c.name;
    // A null class name matches nothing, not even the root that every row's object descends from.
    EXPECT_EQ(0, c.object->IsAKindOf(nullptr)) << c.name;
  }
}

TEST(ZELBaseUnknownTest, PlatformMetaClassesFormTheClassTree) {
  ZELMetaClass* root = ZELBaseUnknown::MetaObject();
  EXPECT_EQ(nullptr, root->GetBaseMetaClass());
  EXPECT_EQ(root, ZELNotification::MetaObject()->GetBaseMetaClass());
  EXPECT_EQ(root, ZELCallbackManager::MetaObject()->GetBaseMetaClass());
  // The exported registry hands out the very same objects.
  EXPECT_EQ(root, fct_RetrieveMetaObject("ZELBaseUnknown", TypeOfClass_Unknown, nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(ZELCallbackManager::MetaObject(),
            fct_RetrieveMetaObject("ZELCallbackManager", TypeOfClass_Unknown, nullptr, nullptr, nullptr, 0));
}

}  // namespace
