#pragma once
// The top-level composition as the process host drives it: the work behind the entry points
// that the runtime looks up by name in the program (kyrSetup, kyrInstanceInit,
// kyrInstanceTriggerStart, kyrInstanceTriggerStop, kyrInstanceFini, kyrCleanup, the port and
// published-port entries). tools/generate_composition.py writes those entry points for the
// description of `kind top`, each a call into the functions below with the composition's
// tables and its trigger functions.
//
// Set-up order (kyrSetup): registration of every node and port (the instances' inner ones
// included), the contexts with every initial value, the published inputs' defaults, the
// data-only runs, the constants pushed into every subcomposition instance, and last the
// trigger functions of every trigger port, the instances' inner ones included; so no trigger
// can fire before the node classes start theirs.
//
// Every call makes its own composition state for "Top" from `kyrRuntimeState` and frees it
// before it returns.

#include "composition/KyrCompositionEngine.h"

#include <cstdint>

/// A trigger port and the function that fires it, in the top level or in one of its
/// subcomposition instances.
struct KyrTopLevelTrigger {
  const KyrCompositionDescription *composition;  // the composition whose node holds the port
  const char *compositionIdentifier;             // "Top", or "Top/" and the instance's name
  uint32_t node, port;
  void *function;
};

/// A published input with its default, which set-up stores.
struct KyrTopLevelPublishedInput {
  const char *name;
  const char *type;          // the type's name, as the published-port queries answer it
  const char *defaultValue;  // JSON text
};

struct KyrTopLevel {
  const KyrCompositionDescription *description;
  const KyrTopLevelTrigger *triggers;
  uint32_t triggerCount;
  const KyrTopLevelPublishedInput *publishedInputs;
  uint32_t publishedInputCount;
};

extern "C" {
/// The runtime state that the process host made current.
extern KyrRuntimeState *kyrRuntimeState;
}

void KyrTopLevel_setup(const KyrTopLevel &top);
void KyrTopLevel_cleanup(const KyrTopLevel &top);
void KyrTopLevel_instanceInit(const KyrTopLevel &top);
void KyrTopLevel_instanceFini(const KyrTopLevel &top);
void KyrTopLevel_instanceTriggerStart(const KyrTopLevel &top);
void KyrTopLevel_instanceTriggerStop(const KyrTopLevel &top);
/// Sets an input port from JSON text, locked, with its node's update and telemetry; an
/// unknown or event-only port does nothing.
void KyrTopLevel_setInputPortValue(const KyrTopLevel &top, const char *portIdentifier, const char *valueAsJson);

/// The published-port queries. The tables belong to the program: callers neither free nor
/// change them. Outputs: none.
const char *const *KyrTopLevel_publishedInputNames(const KyrTopLevel &top);
const char *const *KyrTopLevel_publishedInputTypes(const KyrTopLevel &top);
const char *const *KyrTopLevel_publishedInputDetails(const KyrTopLevel &top);
/// The published input's value as text in the form `option` asks for (0 summary, 1 JSON, 2
/// interprocess), a heap text the caller frees; NULL for a name that is no published input.
char *KyrTopLevel_getPublishedInputPortValue(const KyrTopLevel &top, const char *name, int option);
/// Stores a published input's value on its trigger's queue, locked and reported; another
/// name does nothing.
void KyrTopLevel_setPublishedInputPortValue(const KyrTopLevel &top, const char *name, const char *valueAsJson);
/// Sends one event into the published inputs, with an event on each named one (names that
/// are no published input, and a NULL array, give none). Returns at once.
void KyrTopLevel_firePublishedInputPortEvent(const KyrTopLevel &top, const char *const *names, uint32_t count);
