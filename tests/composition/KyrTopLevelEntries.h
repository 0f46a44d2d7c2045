#pragma once
// The entry points that the player's top level names, its own nodes' and those of the nodes
// inside its subcomposition instances: for tests that check or replace their adapters.

#include "composition/KyrCompositionAdapters.h"
#include "composition/KyrCompositionEngine.h"

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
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

/// Replaces the adapter of every entry point of `top` whose name starts with one of `prefixes`
/// by `adapter`, keeping each replaced one in `originals` by name.
inline void KyrTopLevel_replaceAdapters(const KyrCompositionDescription &top, std::initializer_list<const char *> prefixes,
                                        KyrCompositionAdapter adapter,
                                        std::map<std::string, KyrCompositionAdapter> &originals) {
  KyrTopLevel_forEachEntry(top, [&](const KyrCompositionClass &, int, const char *name) {
    if (!originals.count(name))
      for (const char *prefix : prefixes)
        if (strncmp(name, prefix, strlen(prefix)) == 0)
          originals[name] = KyrCompositionAdapters_replace(name, adapter);
  });
}

/// Puts back the adapters that `KyrTopLevel_replaceAdapters` kept.
inline void KyrTopLevel_restoreAdapters(std::map<std::string, KyrCompositionAdapter> &originals) {
  for (auto &[name, adapter] : originals)
    KyrCompositionAdapters_replace(name.c_str(), adapter);
  originals.clear();
}

/// Replaces every adapter of `top` that reaches for a movie, a sound card, a keyboard, a
/// window, the GL or the parameters file by one that does nothing, keeping the replaced ones
/// in `originals`.
inline void KyrTopLevel_quietenOutsideWorld(const KyrCompositionDescription &top,
                                            std::map<std::string, KyrCompositionAdapter> &originals) {
  static const KyrCompositionAdapter nothing = [](KyrCompositionCall &) {};
  KyrTopLevel_replaceAdapters(top,
                              {"kyr_video_", "kyr_audio_", "kyr_keyboard_", "kyr_ui_", "kyr_file_",
                               "halcyra_parameters_fetch", "kyr_image_", "kyr_layer_render_window"},
                              nothing, originals);
}
