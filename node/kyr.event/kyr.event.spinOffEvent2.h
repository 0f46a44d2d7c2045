#pragma once
// Node class kyr.event.spinOffEvent2: fires a new event from an incoming one.
//
// Ports, after refresh: event-only input fire; trigger spunOff.

extern "C" {

extern const char *kyr_event_spinOffEvent2__moduleDetails;

/// Calls spunOff.
void kyr_event_spinOffEvent2__nodeEvent(bool fire, void (*spunOff)(void));

}  // extern "C"
