// Node class kyr.event.spinOffEvent2: a new event from an incoming one.

#include "node/kyr.event/kyr.event.spinOffEvent2.h"

// Forwards an incoming event to an outgoing one by a direct call, so the function returns only
// after spunOff has returned.
const char *kyr_event_spinOffEvent2__moduleDetails =
    "{\"title\":\"Spin Off Event\",\"description\":\"Fires a new event from an incoming one, so "
    "that what follows runs independently of the incoming event.\",\"keywords\":[\"thread\","
    "\"separate\",\"asynchronous\",\"concurrent\",\"fork\"],\"version\":\"1.0.0\","
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

// The bool is unnamed because its value is ignored: false fires too.
void kyr_event_spinOffEvent2__nodeEvent(bool, void (*spunOff)(void)) {
  if (spunOff)
    spunOff();
}
