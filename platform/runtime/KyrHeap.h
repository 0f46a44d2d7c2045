#pragma once
// The reference-counting heap. Any thread.
//
// A value made by the program is registered right after allocation with a count of 0;
// registering does not retain. Each holder retains once and releases when done; the release
// that brings the count back to 0 runs the deallocator on the releasing thread and ends the
// registration. A retain directly followed by a release disposes of a fresh value nobody
// holds. Singletons live for the whole process: retains and releases never free them.
// NULL is ignored everywhere. Misuse (a release of an unregistered pointer, a release below
// zero) is reported in the log and otherwise ignored.

#include <cstddef>

typedef void (*KyrDeallocateType)(void *);

int KyrRegisterF(const void *heapPointer, KyrDeallocateType deallocate, const char *file,
                 unsigned int linenumber, const char *func, const char *pointerName);
void KyrRegisterSingletonF(const void *heapPointer, const char *file, unsigned int linenumber,
                           const char *func, const char *pointerName);
void KyrRetain(const void *heapPointer);
void KyrRelease(const void *heapPointer);

/// The current count of a registered pointer, or -1 when it is not registered (tests, logs).
int KyrHeap_getReferenceCount(const void *heapPointer);
/// How many values are registered now, singletons left out: for tests that check that a run
/// gives back every value it made.
size_t KyrHeap_getLiveCount(void);

#define KyrRegister(heapPointer, deallocate) \
  KyrRegisterF((heapPointer), (deallocate), __FILE__, __LINE__, __func__, #heapPointer)
#define KyrRegisterSingleton(heapPointer) \
  KyrRegisterSingletonF((heapPointer), __FILE__, __LINE__, __func__, #heapPointer)
