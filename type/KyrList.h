#pragma once
// The generic list: the one collection type. KyrList_<T> is an ordered sequence of values of
// one element type T, reference-counted like every heap value. One template
// (type/KyrListTemplate.h) is instantiated once per element type listed in
// tools/list_types.txt; the build generates each instantiation's named functions.
//
// What to include:
//   "type/KyrList.h"               the handle of every list type (KyrList_KyrText, ...): enough
//                                  to declare functions that take or give lists. Safe to
//                                  include from any element type's own header.
//   "type/list/KyrList_KyrText.h"  the operations of one list type (generated; includes its
//                                  element type's header).
//   "type/list/KyrLists.h"         the operations of every list type.
//
// Operations of KyrList_T (T the element type's name, such as KyrText):
//   KyrList_T_makeFromJson(json)           NULL JSON: NULL list; not an array: empty list
//   KyrListCreate_T()                      new empty list
//   KyrListCreateWithCount_T(count, v)     count copies of v
//   KyrListCreateWithValueArray_T(vs, n)   copies of n values
//   KyrListCopy_T(list)                    the same elements, shared (NULL gives NULL)
//   KyrListGetCount_T(list)
//   KyrListGetValue_T(list, index)         without a reference; empty: T's makeFromJson(NULL)
//   KyrListGetData_T(list)                 the element array (NULL when empty)
//   KyrListForeach_T(list, callback)       stops after the first callback that returns false
//   KyrListAppendValue_T, KyrListPrependValue_T, KyrListInsertValue_T(list, v, index)
//   KyrListSetValue_T(list, v, index, expand)
//   KyrListExchangeValues_T(list, a, b), KyrListReverse_T, KyrListShuffle_T(list, chaos)
//   KyrListSubset_T(list, signed start, count)   NULL when the range holds nothing
//   KyrListRemoveFirstValue_T, KyrListRemoveLastValue_T, KyrListRemoveValue_T(list, index),
//   KyrListRemoveAll_T
//   KyrList_T_getJson, _getString, _getSummary, _retain, _release
//   comparable element types also: KyrListSort_T, KyrList_T_areEqual, KyrList_T_isLessThan,
//   KyrListRemoveDuplicates_T
//
// Rules shared by every list type:
// - A NULL list is a valid value everywhere: it reads as empty, changes leave it alone, and
//   operations that make a list from it give NULL.
// - No operation retains the list it returns (count 0); the holder retains it.
// - For counted element types the list holds one reference on each element it stores:
//   putting a value in retains it, taking it out releases it; values handed out (GetValue,
//   GetData, Foreach) carry no reference.
// - Indices are 1-based and unsigned. GetValue, ExchangeValues and SetValue without expand
//   clamp: 0 is the first element, past the end the last. InsertValue at 0 or 1 puts the value
//   first, past the end appends. RemoveValue ignores 0 and indices past the end. SetValue with
//   expand grows the list to the index (new places zero, not retained), but never beyond
//   KyrList_maximumGrowthCount elements: a larger index is refused and logged.
// - A list may be read from several threads at once; while it changes nobody else may touch it.

#include "type/list/KyrListTypes.h"  // IWYU pragma: export

#include <cstdint>

/// The largest element count that an index or a count given by a caller may grow a list to
/// (SetValue with expand, CreateWithCount): 16777216. An index taken from a negative integer
/// is a huge unsigned number, and growing toward it would ask for absurd amounts of memory.
inline constexpr uint64_t KyrList_maximumGrowthCount = uint64_t(1) << 24;
