#pragma once
// The generic list's one implementation, a template over an element-traits type. Only the
// generated instantiations (type/list/KyrList_<T>.cc, made by tools/generate_lists.py from
// tools/list_types.txt) include this header; everyone else calls their named functions.
//
// A list is a heap-registered record that owns a contiguous array of elements stored by
// value. For the counted kinds the list holds exactly one reference on every element it
// stores: putting a value in retains it once, taking one out releases it once, and moving
// elements about changes no count. Indices are 1-based and clamped as type/KyrList.h tells.
//
// Traits provides:
//   Element, Handle                      the element type and the list's handle type
//   counted                              whether the list retains and releases elements
//   sourcePath, the making operations' names (for the heap's debug labels)
//   makeFromJson, getJson, getSummary    the element type's functions
//   retain, release                      (counted kinds)
//   areEqual, isLessThan                 (comparable kinds; only the comparison family uses them)

#include "common/KyrLog.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrInteger.h"
#include "type/KyrList.h"

#include <json-c/json.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

template <typename Traits>
class KyrListTemplate {
 public:
  using T = typename Traits::Element;
  using Handle = typename Traits::Handle;
  static_assert(std::is_trivially_copyable_v<T>, "list elements are stored by value");

  // ---- making and destroying ----

  static Handle create() { return toHandle(allocate(Traits::createName, "l")); }

  static Handle makeFromJson(json_object *js) {
    if (!js)
      return nullptr;
    Record *record = allocate(Traits::makeFromJsonName, "l");
    if (record && json_object_get_type(js) == json_type_array) {
      size_t length = json_object_array_length(js);
      reserve(record, length);
      for (size_t i = 0; i < length; ++i)
        append(toHandle(record), Traits::makeFromJson(json_object_array_get_idx(js, i)));
    }
    return toHandle(record);
  }

  static Handle createWithCount(uint64_t count, T value) {
    if (count > KyrList_maximumGrowthCount) {
      KYR_LOG("Refused to make a list of %llu %s elements (at most %llu).",
              (unsigned long long)count, Traits::elementName,
              (unsigned long long)KyrList_maximumGrowthCount);
      count = 0;
    }
    Record *record = allocate(Traits::createWithCountName, "l");
    if (!record || !reserve(record, count))
      return toHandle(record);
    for (uint64_t i = 0; i < count; ++i)
      record->elements[i] = value;
    record->count = count;
    if constexpr (Traits::counted)
      for (uint64_t i = 0; i < count; ++i)
        Traits::retain(value);
    return toHandle(record);
  }

  static Handle createWithValueArray(const T *values, uint64_t count) {
    Record *record = allocate(Traits::createWithValueArrayName, "l");
    if (!record || !values || !reserve(record, count))
      return toHandle(record);
    copyIn(record, values, count);
    return toHandle(record);
  }

  static Handle copy(Handle list) {
    Record *source = toRecord(list);
    if (!source)
      return nullptr;
    Record *record = allocate(Traits::copyName, "newList");
    if (record && reserve(record, source->count))
      copyIn(record, source->elements, source->count);
    return toHandle(record);
  }

  /// The heap's deallocator: releases the elements from the last to the first, then frees.
  static void destroy(void *list) {
    Record *record = static_cast<Record *>(list);
    if (!record)
      return;
    removeAll(toHandle(record));
    free(record->elements);
    free(record);
  }

  // ---- reading ----

  static uint64_t getCount(Handle list) {
    Record *record = toRecord(list);
    return record ? record->count : 0;
  }

  static T getValue(Handle list, uint64_t index) {
    Record *record = toRecord(list);
    if (!record || record->count == 0)
      return defaultValue();
    return record->elements[clamp(record, index)];
  }

  static T *getData(Handle list) {
    Record *record = toRecord(list);
    return record && record->count ? record->elements : nullptr;
  }

  static void forEach(Handle list, const std::function<bool(T)> &callback) {
    Record *record = toRecord(list);
    if (!record || !callback)
      return;
    for (uint64_t i = 0; i < record->count; ++i)
      if (!callback(record->elements[i]))
        break;
  }

  // ---- changing ----

  static void append(Handle list, T value) {
    Record *record = toRecord(list);
    if (!record || !reserve(record, record->count + 1))
      return;
    retain(value);
    record->elements[record->count++] = value;
  }

  static void prepend(Handle list, T value) { insert(list, value, 1); }

  static void insert(Handle list, T value, uint64_t index) {
    Record *record = toRecord(list);
    if (!record || !reserve(record, record->count + 1))
      return;
    uint64_t position = index == 0 ? 0 : std::min(index - 1, record->count);
    retain(value);
    std::memmove(static_cast<void *>(record->elements + position + 1), record->elements + position,
                 (record->count - position) * sizeof(T));
    record->elements[position] = value;
    ++record->count;
  }

  static void setValue(Handle list, T value, uint64_t index, bool expand) {
    Record *record = toRecord(list);
    if (!record)
      return;
    if (expand && index > record->count) {
      if (index > KyrList_maximumGrowthCount) {
        KYR_LOG("Refused to grow a list of %s elements to %llu elements (at most %llu).",
                Traits::elementName, (unsigned long long)index,
                (unsigned long long)KyrList_maximumGrowthCount);
        return;
      }
      if (!reserve(record, index))
        return;
      // The new places hold all-zero values, which are not retained.
      std::memset(static_cast<void *>(record->elements + record->count), 0,
                  (index - record->count) * sizeof(T));
      record->count = index;
    } else if (expand && record->count == 0) {
      // Index 0 on an empty list: grows to one element.
      if (!reserve(record, 1))
        return;
      std::memset(static_cast<void *>(record->elements), 0, sizeof(T));
      record->count = 1;
    }
    if (record->count == 0)
      return;
    T *slot = record->elements + clamp(record, index);
    retain(value);
    T replaced = *slot;
    *slot = value;
    release(replaced);
  }

  static void exchange(Handle list, uint64_t indexA, uint64_t indexB) {
    Record *record = toRecord(list);
    if (!record || record->count == 0)
      return;
    std::swap(record->elements[clamp(record, indexA)], record->elements[clamp(record, indexB)]);
  }

  static void reverse(Handle list) {
    Record *record = toRecord(list);
    if (record)
      std::reverse(record->elements, record->elements + record->count);
  }

  static void shuffle(Handle list, double chaos) {
    Record *record = toRecord(list);
    if (!record || record->count == 0)
      return;
    if (std::isnan(chaos))
      chaos = 0;
    chaos = std::clamp(chaos, 0.0, 1.0);
    int64_t n = static_cast<int64_t>(record->count);
    for (int64_t p = 0; static_cast<double>(p) < static_cast<double>(n) * chaos; ++p) {
      int64_t q = KyrInteger_random(p, n - 1);
      if (q < p || q >= n)  // never trust a random source with an index
        continue;
      std::swap(record->elements[p], record->elements[q]);
    }
  }

  static void removeFirst(Handle list) { removeAt(toRecord(list), 0); }

  static void removeLast(Handle list) {
    Record *record = toRecord(list);
    if (!record || record->count == 0)
      return;
    release(record->elements[--record->count]);
  }

  static void removeValue(Handle list, uint64_t index) {
    Record *record = toRecord(list);
    if (!record || index == 0 || index > record->count)
      return;
    removeAt(record, index - 1);
  }

  static void removeAll(Handle list) {
    Record *record = toRecord(list);
    if (!record)
      return;
    if constexpr (Traits::counted) {
      while (record->count)
        removeLast(list);
    } else {
      record->count = 0;
    }
  }

  static Handle subset(Handle list, int64_t startIndex, uint64_t itemCount) {
    Record *record = toRecord(list);
    if (!record || record->count == 0)
      return nullptr;
    // Signed arithmetic on 0-based positions, wide enough that no sum overflows.
    __int128 n = record->count;
    __int128 first = std::max<__int128>(__int128(startIndex) - 1, 0);
    __int128 last = __int128(startIndex) + __int128(static_cast<int64_t>(itemCount)) - 2;
    if (last >= n)
      last = n - 1;
    if (last < first)
      return nullptr;
    Record *result = allocate(Traits::subsetName, "newList");
    uint64_t count = static_cast<uint64_t>(last - first + 1);
    if (result && reserve(result, count))
      copyIn(result, record->elements + static_cast<uint64_t>(first), count);
    return toHandle(result);
  }

  // ---- the comparison family ----

  static void sort(Handle list) {
    Record *record = toRecord(list);
    if (!record || record->count < 2)
      return;
    // A merge sort: it stays inside the array even when isLessThan is no strict weak order
    // (NaN components), where an introsort may run past the ends.
    std::stable_sort(record->elements, record->elements + record->count,
                     [](const T &a, const T &b) { return Traits::isLessThan(a, b); });
  }

  static bool areEqual(Handle a, Handle b) {
    if (a == b)
      return true;
    Record *ra = toRecord(a), *rb = toRecord(b);
    if (!ra || !rb || ra->count != rb->count)
      return false;
    for (uint64_t i = 0; i < ra->count; ++i)
      if (!Traits::areEqual(ra->elements[i], rb->elements[i]))
        return false;
    return true;
  }

  static bool isLessThan(Handle a, Handle b) {
    Record *ra = toRecord(a), *rb = toRecord(b);
    if (!ra || !rb)
      return !ra && rb;
    if (ra->count != rb->count)
      return ra->count < rb->count;
    for (uint64_t i = 0; i < ra->count; ++i) {
      if (Traits::isLessThan(ra->elements[i], rb->elements[i]))
        return true;
      if (Traits::isLessThan(rb->elements[i], ra->elements[i]))
        return false;
    }
    return false;
  }

  static Handle removeDuplicates(Handle list) {
    Record *record = toRecord(list);
    if (!record || record->count == 0)
      return nullptr;
    Record *result = allocate(Traits::removeDuplicatesName, "newList");
    if (!result)
      return nullptr;
    for (uint64_t i = 0; i < record->count; ++i) {
      const T &candidate = record->elements[i];
      bool seen = false;
      for (uint64_t k = 0; k < result->count && !seen; ++k)
        seen = Traits::areEqual(candidate, result->elements[k]);
      if (!seen && reserve(result, result->count + 1))
        result->elements[result->count++] = candidate;
    }
    if constexpr (Traits::counted)
      for (uint64_t k = 0; k < result->count; ++k)
        Traits::retain(result->elements[k]);
    return toHandle(result);
  }

  // ---- JSON, text and summary ----

  static json_object *getJson(Handle list) {
    Record *record = toRecord(list);
    if (!record)
      return nullptr;
    json_object *array =
        json_object_new_array_ext(static_cast<int>(std::min<uint64_t>(record->count, INT32_MAX)));
    for (uint64_t i = 0; i < record->count; ++i)
      json_object_array_add(array, Traits::getJson(record->elements[i]));
    return array;
  }

  static char *getString(Handle list) { return jsonText(getJson(list)); }

  /// The compact text of a JSON value as a new heap string; the value is put.
  static char *jsonText(json_object *js) {
    char *text = strdup(json_object_to_json_string_ext(js, JSON_C_TO_STRING_PLAIN));
    json_object_put(js);
    return text;
  }

  static char *getSummary(Handle list) {
    uint64_t n = getCount(list);
    if (n == 0)
      return strdup("Empty list");
    Record *record = toRecord(list);
    std::string summary =
        "List containing " + std::to_string(n) + " item" + (n == 1 ? "" : "s") + ": <ul>";
    constexpr uint64_t maximumItems = 20;
    constexpr size_t maximumBytes = 400;
    uint64_t k = 1;
    size_t shownBytes = 0;
    for (; k <= n && k <= maximumItems && shownBytes <= maximumBytes; ++k) {
      char *item = Traits::getSummary(record->elements[k - 1]);
      const char *text = item ? item : "";
      bool blank = text[strspn(text, " ")] == '\0';
      summary += "\n<li>";
      summary += blank ? "&nbsp;" : text;
      summary += "</li>";
      shownBytes += strlen(text);
      free(item);
    }
    if (k <= n)
      summary += "\n<li>\u2026</li>";
    summary += "</ul>";
    return strdup(summary.c_str());
  }

  // ---- reference counting of the list itself ----

  static void retainList(Handle list) { KyrRetain(list); }
  static void releaseList(Handle list) { KyrRelease(list); }

 private:
  struct Record {
    T *elements;
    uint64_t count;
    uint64_t capacity;
  };

  static Record *toRecord(Handle list) { return reinterpret_cast<Record *>(list); }
  static Handle toHandle(Record *record) { return reinterpret_cast<Handle>(record); }

  static Record *allocate(const char *operationName, const char *variableName) {
    Record *record = static_cast<Record *>(calloc(1, sizeof(Record)));
    if (!record) {
      KYR_LOG("Out of memory making a list of %s elements.", Traits::elementName);
      return nullptr;
    }
    KyrRegisterF(record, destroy, Traits::sourcePath, __LINE__, operationName, variableName);
    return record;
  }

  /// Makes room for at least `count` elements, growing geometrically. False (and logged)
  /// when the memory can't be had; the list is then unchanged.
  static bool reserve(Record *record, uint64_t count) {
    if (count <= record->capacity)
      return true;
    uint64_t capacity = std::max<uint64_t>({count, record->capacity * 2, 4});
    T *elements = nullptr;
    if (capacity <= SIZE_MAX / sizeof(T))
      elements =
          static_cast<T *>(realloc(static_cast<void *>(record->elements), capacity * sizeof(T)));
    if (!elements) {
      KYR_LOG("Out of memory growing a list of %s elements to %llu elements.", Traits::elementName,
              (unsigned long long)count);
      return false;
    }
    record->elements = elements;
    record->capacity = capacity;
    return true;
  }

  /// Appends copies of `count` values, each retained once (room is reserved already).
  static void copyIn(Record *record, const T *values, uint64_t count) {
    if (count)
      std::memcpy(static_cast<void *>(record->elements + record->count), values, count * sizeof(T));
    if constexpr (Traits::counted)
      for (uint64_t i = 0; i < count; ++i)
        Traits::retain(values[i]);
    record->count += count;
  }

  static void removeAt(Record *record, uint64_t position) {
    if (!record || position >= record->count)
      return;
    T removed = record->elements[position];
    std::memmove(static_cast<void *>(record->elements + position), record->elements + position + 1,
                 (record->count - position - 1) * sizeof(T));
    --record->count;
    release(removed);
  }

  /// The 0-based position of a 1-based index, clamped to the list (count > 0).
  static uint64_t clamp(const Record *record, uint64_t index) {
    if (index == 0)
      return 0;
    return std::min(index, record->count) - 1;
  }

  static void retain(T value) {
    if constexpr (Traits::counted)
      Traits::retain(value);
  }
  static void release(T value) {
    if constexpr (Traits::counted)
      Traits::release(value);
  }

  /// The element type's value for NULL JSON, made once. A counted default (such as the
  /// URL's empty text) is held by the list module for the whole process, so handing it out
  /// without a reference never leaks a fresh value per call.
  static T defaultValue() {
    static const T value = [] {
      T made = Traits::makeFromJson(nullptr);
      retain(made);
      return made;
    }();
    return value;
  }
};
