#pragma once
// What every list-making node class does (kyr.list.make.<count>.<type>, generated from
// node/kyr.list/list_makers.txt): a new list of its items in port order. Items without a
// value (NULL texts, say) still take their place, so a maker of three always gives three
// items. The item events and the list's event are the caller's business.

#include <cstddef>

template <typename List, typename Item, size_t count>
List KyrListMake(const Item (&items)[count], List (*create)(), void (*append)(List, Item)) {
  List list = create();
  for (const Item &item : items)
    append(list, item);  // retains counted items
  return list;
}
