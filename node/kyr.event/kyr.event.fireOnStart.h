#pragma once
// Node class kyr.event.fireOnStart: fires one event when the composition starts.
//
// Ports, after refresh: trigger started. The instance fires on its first trigger start only,
// from inside that call; stopping and starting the composition again fires nothing more.

extern "C" {

extern const char *kyr_event_fireOnStart__moduleDetails;

/// The instance data: a heap byte telling whether the instance has fired (false), registered
/// with the heap (freed with free by its last release).
void *kyr_event_fireOnStart__nodeInstanceInit(void);
void kyr_event_fireOnStart__nodeInstanceTriggerStart(void **instanceData, void (*started)(void));
/// Does nothing.
void kyr_event_fireOnStart__nodeInstanceEvent(void **instanceData);
/// Does nothing: the generated code's release frees the byte.
void kyr_event_fireOnStart__nodeInstanceFini(void **instanceData);

}  // extern "C"
