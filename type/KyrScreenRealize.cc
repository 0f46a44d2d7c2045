// Resolving a screen description against the displays present. Kept apart from the rest of
// the screen type: only this part needs the screen library.

#include "type/KyrScreen.h"

#include "type/list/KyrList_KyrScreen.h"

#include <cstring>

namespace {

/// The screen with a new copy of its name (registered, not retained).
KyrScreen withOwnName(KyrScreen screen) {
  screen.name = KyrText_make(screen.name);
  return screen;
}

bool matches(const KyrScreen &description, const KyrScreen &display) {
  if (description.type == KyrScreenType_MatchId)
    return display.id == description.id;
  return display.name ? strstr(display.name, description.name) != nullptr
                      : !*description.name;
}

/// The first display of the list that matches a match-id or match-name description.
bool findDisplay(KyrScreen description, KyrScreen *realizedScreen) {
  // Without a name there is nothing to look for.
  if (description.type == KyrScreenType_MatchName && !description.name)
    return false;
  KyrList_KyrScreen displays = KyrScreen_getList();
  KyrList_KyrScreen_retain(displays);
  bool found = false;
  uint64_t count = KyrListGetCount_KyrScreen(displays);
  for (uint64_t i = 1; i <= count && !found; ++i) {
    KyrScreen display = KyrListGetValue_KyrScreen(displays, i);
    if (matches(description, display)) {
      *realizedScreen = withOwnName(display);
      realizedScreen->type = KyrScreenType_MatchId;
      found = true;
    }
  }
  KyrList_KyrScreen_release(displays);
  return found;
}

}  // namespace

bool KyrScreen_realize(KyrScreen screen, KyrScreen *realizedScreen) {
  if (screen.isRealized) {
    *realizedScreen = withOwnName(screen);
    return true;
  }
  switch (screen.type) {
    case KyrScreenType_Active:
      *realizedScreen = KyrScreen_getActive();
      return true;
    case KyrScreenType_Primary:
      *realizedScreen = KyrScreen_getPrimary();
      return true;
    case KyrScreenType_Secondary: {
      // With fewer than two displays there is no secondary screen to give.
      KyrScreen secondary = KyrScreen_getSecondary();
      if (!secondary.isRealized)
        return false;
      *realizedScreen = secondary;
      return true;
    }
    case KyrScreenType_MatchId:
    case KyrScreenType_MatchName:
      return findDisplay(screen, realizedScreen);
  }
  return false;
}
