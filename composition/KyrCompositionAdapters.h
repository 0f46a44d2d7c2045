#pragma once
// Adapters: one small function per node-class entry point ("kyr_math_calculate__nodeEvent"),
// which reads the node's ports by port index through the call and calls the class. The
// engine finds them by entry-point name; tests replace them with recording fakes.
//
// Each file composition/KyrAdapters<Area>.cc holds the adapters of one node namespace and
// defines `const KyrCompositionAdapterGroup KyrAdapters<Area>` (the build collects every such
// file); an adapter is compiled only once its class's header is in the tree.

#include "composition/KyrCompositionEngine.h"

#include <atomic>
#include <cstddef>
#include <tuple>
#include <utility>

struct KyrCompositionAdapterEntry {
  const char *entryPoint;
  KyrCompositionAdapter adapter;
};

struct KyrCompositionAdapterGroup {
  const KyrCompositionAdapterEntry *entries;
  size_t count;
};

/// The adapter slot of an entry point: its address is stable for the life of the process,
/// and it holds NULL while no adapter is known by that name. Any thread.
std::atomic<KyrCompositionAdapter> *KyrCompositionAdapters_slot(const char *entryPoint);
/// Puts `adapter` in the entry point's slot (NULL: none) and returns what was there.
KyrCompositionAdapter KyrCompositionAdapters_replace(const char *entryPoint, KyrCompositionAdapter adapter);

/// Every group of the build (generated from the files' names).
const KyrCompositionAdapterGroup *const *KyrCompositionAdapters_groups(size_t *count);

/// A list maker's call: items 1 to N with their events, then the list and its event.
template <typename T, typename L, typename F, size_t... I>
void KyrCompositionAdapters_callListMaker(KyrCompositionCall &call, F function, std::index_sequence<I...>) {
  constexpr uint64_t listPort = sizeof...(I) + 1;
  std::apply(function, std::tuple_cat(std::make_tuple(call.kyrInputData<T>(I + 1), call.kyrInputEvent(I + 1))...,
                                      std::make_tuple(call.kyrOutputData<L>(listPort), call.kyrOutputEvent(listPort))));
}

#define KYR_ADAPTER_GROUP(name, ...)                                      \
  static const KyrCompositionAdapterEntry name##Entries[] = {__VA_ARGS__}; \
  extern const KyrCompositionAdapterGroup name;                          \
  const KyrCompositionAdapterGroup name = {name##Entries, sizeof(name##Entries) / sizeof(name##Entries[0])}
