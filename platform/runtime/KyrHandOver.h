#pragma once
// One-time hand-overs of heap values through the pointer JSON form. Any thread.
//
// A value written as {"pointer": address} has been retained for whoever reads the form back.
// The writer offers that reference here; the reader takes it, and only one reader can: a
// second reading of the same text, or an address no writer offered, finds nothing to take.
// The reference itself stays the caller's business (the heap retains and releases it).

/// Records one more outstanding hand-over of `value` (its writer has just retained it).
void KyrHandOver_offer(const void *value);
/// Consumes one outstanding hand-over of `value`; false, leaving everything as it was, when
/// none is outstanding. NULL is never outstanding.
bool KyrHandOver_take(const void *value);
/// Forgets whatever is outstanding for `value`, which is being freed (its address may be
/// reused by a new value that nobody has handed over).
void KyrHandOver_forget(const void *value);
/// How many hand-overs of `value` are outstanding (tests, logs).
int KyrHandOver_getOutstandingCount(const void *value);
