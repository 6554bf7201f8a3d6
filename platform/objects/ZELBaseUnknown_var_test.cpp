/*
 * Follows an object's reference count while handles are created, copied, reassigned and destroyed.
 * Counted reports its destruction through a bool owned by the test, since the object cannot be
 * asked once it is gone. The reference that new gives is released by the test itself, after the
 * handles are gone in one case and while a handle still holds the object in another. The last test
 * drives a client's parameter through its typed handle.
 */
#include "ZELBaseUnknown_var.h"

#include <gtest/gtest.h>

#include "ZELICkeParm.h"

namespace {

struct Counted : ZELBaseUnknown {
  explicit Counted(bool* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { *destroyed_ = true; }
  bool* destroyed_;
};

TEST(ZELObjectHandleTest, EmptyHandleHoldsNothing) {
  ZELBaseUnknown_var empty;
  EXPECT_TRUE(!empty);
  EXPECT_EQ(nullptr, empty.operator->());
  EXPECT_EQ(nullptr, static_cast<ZELBaseUnknown*>(empty));
  ZELBaseUnknown_var fromNull(static_cast<ZELBaseUnknown*>(nullptr));
  EXPECT_TRUE(!fromNull);
  ZELICkeParm_var parameter;
  EXPECT_TRUE(!parameter);
}

TEST(ZELObjectHandleTest, HandlesHoldOneReferenceEach) {
  bool destroyed = false;
  auto* object = new Counted(&destroyed);
  {
    ZELBaseUnknown_var first(object);
    EXPECT_FALSE(!first);
    EXPECT_EQ(object, first.operator->());
    EXPECT_EQ(2u, object->GetReferenceCount());
    {
      ZELBaseUnknown_var second(first);  // NOLINT(performance-unnecessary-copy-initialization): the copy is tested
      ZELBaseUnknown_var third;
      third = second;
      // One reference from new and one for each of first, second and third.
      EXPECT_EQ(4u, object->GetReferenceCount());
      ZELBaseUnknown_var& same = third;
      third = same;  // self-assignment keeps the reference
      EXPECT_EQ(4u, object->GetReferenceCount());
      third = static_cast<ZELBaseUnknown*>(nullptr);
      EXPECT_TRUE(!third);
      EXPECT_EQ(3u, object->GetReferenceCount());
    }
    EXPECT_EQ(2u, object->GetReferenceCount());
  }
  EXPECT_EQ(1u, object->GetReferenceCount());
  EXPECT_FALSE(destroyed);
  object->Release();
  EXPECT_TRUE(destroyed);
}

TEST(ZELObjectHandleTest, LastHandleDestroysAnObjectNobodyElseHolds) {
  bool firstGone = false;
  bool secondGone = false;
  auto* first = new Counted(&firstGone);
  auto* second = new Counted(&secondGone);
  ZELBaseUnknown_var handle(first);
  first->Release();  // the handle's reference is now the only one
  // The handle takes second from 1 to 2 before it drops first from 1 to 0. The Release below then
  // leaves the handle as second's only holder.
  handle = second;   // releases first, holds second
  second->Release();
  EXPECT_TRUE(firstGone);
  EXPECT_FALSE(secondGone);
  handle = static_cast<ZELBaseUnknown*>(nullptr);
  EXPECT_TRUE(secondGone);
}

// A knowledge parameter implemented by a client, reached through its handle.
struct LockableParameter : ZELICkeParm {
  int GetLockStatus() override { return status; }
  HRESULT SetLockStatus(int value) override {
    status = value;
    return S_OK;
  }
  int status = 0;
};

TEST(ZELObjectHandleTest, ParameterHandleReachesTheParameter) {
  // On the stack, so the handle may only add and drop its own reference, 1 to 2 and back; reaching
  // 0 would delete an object that new never made.
  LockableParameter parameter;
  {
    ZELICkeParm_var handle(&parameter);
    ASSERT_FALSE(!handle);
    EXPECT_EQ(S_OK, handle->SetLockStatus(1));
    EXPECT_EQ(1, handle->GetLockStatus());
    EXPECT_EQ(2u, parameter.GetReferenceCount());
  }
  EXPECT_EQ(1u, parameter.GetReferenceCount());
  EXPECT_EQ(1, parameter.status);
}

}  // namespace
