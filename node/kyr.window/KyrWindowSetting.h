#pragma once
// What the window-setting node classes share: a copy of the description with one property
// added at its end.

#include "type/KyrWindowDescription.h"

#include <cstring>

/// A property of that kind with every other field zero (unit points).
inline KyrWindowProperty KyrWindowSetting_makeProperty(KyrWindowPropertyType type) {
  KyrWindowProperty property;
  memset(&property, 0, sizeof property);
  property.type = type;
  return property;
}

/// A new description (not retained): the input's properties, then `property`.
inline KyrWindowDescription KyrWindowSetting_append(KyrWindowDescription description,
                                                    KyrWindowProperty property) {
  KyrWindowDescription changed = KyrWindowDescription_copy(description);
  KyrWindowDescription_setProperty(changed, property);
  return changed;
}
