#pragma once
// KyrInteraction: one pointer (a mouse) followed over time. Each update with the pointer's
// position and button state classifies the change as a move, press, release, click, drag
// start, drag or drag finish, and counts multiple clicks. A plain value.
//
// A press released within 0.2 s is a click; presses less than 0.5 s apart continue a multiple
// click; a held pointer becomes a drag after moving more than 0.08 from where the press began,
// or more than 0.001 once it has been held longer than 0.2 s.
//
// JSON: {"uuid": [...], "position": {...}, "isPressed": false, "type": "none",
// "origin": {...}, "timestamp": -1, "clickCount": 0}.

#include "type/KyrInteractionType.h"
#include "type/KyrList.h"
#include "type/KyrPoint2d.h"
#include "type/KyrUuid.h"

#include <cstdint>

struct json_object;

typedef struct KyrInteraction {
  KyrUuid uuid;             ///< which pointer
  KyrPoint2d position;      ///< where it is now
  bool isPressed;           ///< whether the button is down
  KyrInteractionType type;  ///< what the last update was
  KyrPoint2d origin;        ///< where the current or last press began
  double timestamp;         ///< log-clock time of the last press; -1 when there was none
  int64_t clickCount;       ///< presses in the current multiple-click sequence
} KyrInteraction;

extern const char *KyrInteraction__moduleDetails;

/// Seconds within which a second press continues a multiple click.
double KyrMouseUtility_getDoubleClickInterval(void);

/// A new interaction with a fresh identifier, at (0, 0), not pressed, type none.
KyrInteraction KyrInteraction_make(void);
/// Feeds the pointer's state in; whether anything changed. Uses the log clock.
bool KyrInteraction_update(KyrPoint2d position, bool isPressed, KyrInteraction *interaction);
/// As KyrInteraction_update, at the time `now` (seconds of the log clock).
bool KyrInteraction_updateAtTime(KyrPoint2d position, bool isPressed, KyrInteraction *interaction,
                                 double now);
/// Whether the new state continues or starts a drag of the held pointer.
bool KyrInteraction_isDrag(bool isPressed, KyrPoint2d position, KyrInteraction interaction);
bool KyrInteraction_isDragAtTime(bool isPressed, KyrPoint2d position, KyrInteraction interaction,
                                 double now);

KyrInteraction KyrInteraction_makeFromJson(struct json_object *js);
struct json_object *KyrInteraction_getJson(KyrInteraction interaction);
char *KyrInteraction_getString(KyrInteraction interaction);
char *KyrInteraction_getSummary(KyrInteraction interaction);
/// Positions, pressed states, types, origins and timestamps equal (not the identifier or the
/// click count).
bool KyrInteraction_areEqual(KyrInteraction a, KyrInteraction b);
/// By identifier, then timestamp, position, origin, type, pressed state and click count.
bool KyrInteraction_isLessThan(KyrInteraction a, KyrInteraction b);
inline void KyrInteraction_retain(KyrInteraction) {}
inline void KyrInteraction_release(KyrInteraction) {}
