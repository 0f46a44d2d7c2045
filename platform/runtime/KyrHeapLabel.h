#pragma once
// The labels a value was registered with on the heap (KyrHeap.h), for tests and logs.

/// The function label a registered pointer was registered with, or NULL when it is not
/// registered.
const char *KyrHeap_getFunctionLabel(const void *heapPointer);
