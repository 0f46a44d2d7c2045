#pragma once
// The entry points that the player's top level names, its own nodes' and those of the nodes
// inside its subcomposition instances: for tests that check or replace their adapters.

#include "composition/KyrCompositionEngine.h"

#include <vector>

/// Calls `visit(nodeClass, entry, name)` for each named entry point of each node of the top
/// level and of the subcompositions its nodes are instances of; a class used by several
/// nodes comes once for each.
template <typename Visit>
void KyrTopLevel_forEachEntry(const KyrCompositionDescription &top, Visit visit) {
  std::vector<const KyrCompositionDescription *> descriptions = {&top};
  for (uint32_t n = 0; n < top.nodeCount; ++n)
    if (top.nodes[n].nodeClass->subcomposition)
      descriptions.push_back(top.nodes[n].nodeClass->subcomposition);
  for (const KyrCompositionDescription *d : descriptions)
    for (uint32_t n = 0; n < d->nodeCount; ++n) {
      const KyrCompositionClass &nodeClass = *d->nodes[n].nodeClass;
      for (int e = 0; e < KyrCompositionEntry_count; ++e)
        if (const char *name = nodeClass.entryNames[e])
          visit(nodeClass, e, name);
    }
}
