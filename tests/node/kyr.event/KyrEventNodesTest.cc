// Fire on Start fires once per instance, even across stops and starts; Spin Off Event fires
// its trigger for each incoming event.

#include "node/kyr.event/kyr.event.fireOnStart.h"
#include "node/kyr.event/kyr.event.spinOffEvent2.h"
#include "platform/runtime/KyrHeap.h"

#include <gtest/gtest.h>

namespace {

int fired = 0;
void countFired(void) { ++fired; }

TEST(KyrEventFireOnStart, firesOncePerInstance) {
  fired = 0;
  void *first = kyr_event_fireOnStart__nodeInstanceInit();
  void *second = kyr_event_fireOnStart__nodeInstanceInit();
  KyrRetain(first);
  KyrRetain(second);
  EXPECT_EQ(fired, 0);

  kyr_event_fireOnStart__nodeInstanceTriggerStart(&first, countFired);
  EXPECT_EQ(fired, 1);
  kyr_event_fireOnStart__nodeInstanceEvent(&first);
  // Stopped and started again: nothing more.
  kyr_event_fireOnStart__nodeInstanceTriggerStart(&first, countFired);
  EXPECT_EQ(fired, 1);
  // Another instance fires on its own first start.
  kyr_event_fireOnStart__nodeInstanceTriggerStart(&second, countFired);
  EXPECT_EQ(fired, 2);

  kyr_event_fireOnStart__nodeInstanceFini(&first);
  kyr_event_fireOnStart__nodeInstanceFini(&second);
  EXPECT_EQ(KyrHeap_getReferenceCount(first), 1);
  KyrRelease(first);
  KyrRelease(second);
  EXPECT_EQ(KyrHeap_getReferenceCount(first), -1) << "freed by the last release";
}

TEST(KyrEventSpinOff, firesForEachEvent) {
  fired = 0;
  kyr_event_spinOffEvent2__nodeEvent(true, countFired);
  kyr_event_spinOffEvent2__nodeEvent(false, countFired);  // an event at refresh only
  EXPECT_EQ(fired, 2);
}

}  // namespace
