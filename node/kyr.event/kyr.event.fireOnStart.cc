// Node class kyr.event.fireOnStart: one event when the composition starts.

#include "node/kyr.event/kyr.event.fireOnStart.h"

#include "platform/runtime/KyrHeap.h"

#include <cstdlib>

// Fires an event once per node instance, using a heap flag that the init function creates and the
// trigger start function checks and sets. Init must therefore run first.
const char *kyr_event_fireOnStart__moduleDetails =
    "{\"title\":\"Fire on Start\",\"description\":\"Fires an event when the composition starts.\","
    "\"keywords\":[\"begin\",\"launch\",\"initial\",\"trigger\"],\"version\":\"1.0.0\","
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

void *kyr_event_fireOnStart__nodeInstanceInit(void) {
  // calloc zeroes the flag, so a new instance starts as not yet fired.
  bool *hasStarted = static_cast<bool *>(calloc(1, sizeof(bool)));
  KyrRegisterF(hasStarted, free, __FILE__, __LINE__, __func__, "hasStarted");
  return hasStarted;
}

void kyr_event_fireOnStart__nodeInstanceTriggerStart(void **instanceData, void (*started)(void)) {
  bool *hasStarted = static_cast<bool *>(*instanceData);
  if (*hasStarted)
    return;
  // With no callback the flag is still set below, so that start uses up the single event.
  if (started)
    started();
  *hasStarted = true;
}

void kyr_event_fireOnStart__nodeInstanceEvent(void **) {}

void kyr_event_fireOnStart__nodeInstanceFini(void **) {}
