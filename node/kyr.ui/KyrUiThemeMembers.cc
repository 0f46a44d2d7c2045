// What the rounded themes' member tables share.

#include "node/kyr.ui/KyrUiThemeMembers.h"

#include "common/KyrLog.h"

KyrFont KyrUiThemeMembers_defaultFont(KyrHorizontalAlignment alignment) {
  return KyrFont_make(KyrText_make("Avenir-Medium"), 24, false, KyrColor{1, 1, 1, 1}, alignment,
                      1, 1);
}
