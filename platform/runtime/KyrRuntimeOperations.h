#pragma once
// Every operation of the dataflow runtime that generated composition code calls, in one
// include: composition states and the thread-local bracket, the heap, contexts and
// registration, node locks, events, scheduling and telemetry.

#include "platform/runtime/KyrCompositionState.h"
#include "platform/runtime/KyrHeap.h"
#include "platform/runtime/KyrRuntimeContext.h"
#include "platform/runtime/KyrRuntimeEvents.h"
#include "platform/runtime/KyrRuntimeNodeLocks.h"
#include "platform/runtime/KyrRuntimeScheduling.h"
#include "platform/runtime/KyrRuntimeTelemetry.h"
