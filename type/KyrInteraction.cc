// The interaction type: the pointer state machine, JSON and comparisons.

#include "type/KyrInteraction.h"

#include "platform/runtime/KyrLog.h"
#include "type/KyrInteger.h"
#include "type/KyrJsonText.h"
#include "type/KyrReal.h"
#include "type/KyrText.h"

#include <json-c/json.h>

#include <cstdlib>
#include <cstring>

namespace {

// Turns successive samples of a pointer's position and button into an interaction type, and
// converts, formats and compares the resulting records. KyrInteraction_updateAtTime checks a new
// sample against a copy of the previous state, first for a drag or move, then for a button change,
// whose type replaces the first. All memory between samples is in the caller's struct: the last
// type, origin, press time and click count decide what the next sample means. Samples therefore
// have to be fed to the same struct in time order.
constexpr double clickSeconds = 0.2;
constexpr double doubleClickSeconds = 0.5;
constexpr double dragHoldSeconds = 0.2;
constexpr float dragDistance = 0.08f;
constexpr float heldDragDistance = 0.001f;

bool isDragging(KyrInteractionType type) {
  return type == KyrInteractionType_DragStart || type == KyrInteractionType_Drag;
}

}  // namespace

const char *KyrInteraction__moduleDetails =
    "{\"title\":\"UI Interaction\",\"description\":\"Stores information about a UI device's "
    "input.\",\"keywords\":[\"gui\"],\"version\":\"1.0.0\",\"dependencies\":[\"KyrBoolean\","
    "\"KyrList_KyrInteraction\",\"KyrReal\",\"KyrText\",\"KyrUuid\",\"KyrPoint2d\","
    "\"KyrInteractionType\"]}";

double KyrMouseUtility_getDoubleClickInterval(void) { return doubleClickSeconds; }

KyrInteraction KyrInteraction_make(void) {
  return KyrInteraction{KyrUuid_make(), {0, 0}, false, KyrInteractionType_None, {0, 0}, -1, 0};
}

bool KyrInteraction_isDragAtTime(bool isPressed, KyrPoint2d position, KyrInteraction interaction,
                                 double now) {
  // Both the old and the new state must be pressed, so the sample that presses the button can't
  // start a drag and the one that releases it can't continue one.
  if (!isPressed || !interaction.isPressed)
    return false;
  // A drag goes on until the button is released.
  if (isDragging(interaction.type))
    return true;
  // Measured from the press, not from the last sample, so many small steps add up to a drag.
  float distance = KyrPoint2d_distance(interaction.origin, position);
  // A pointer 0.01 from its origin is dragging after 0.3 s but not after 0.1 s.
  if (now - interaction.timestamp > dragHoldSeconds && distance > heldDragDistance)
    return true;
  return distance > dragDistance;
}

bool KyrInteraction_isDrag(bool isPressed, KyrPoint2d position, KyrInteraction interaction) {
  return KyrInteraction_isDragAtTime(isPressed, position, interaction, KyrLogGetTime());
}

bool KyrInteraction_updateAtTime(KyrPoint2d position, bool isPressed, KyrInteraction *interaction,
                                 double now) {
  if (!interaction)
    return false;
  // The steps below overwrite type, timestamp and click count while later decisions still need
  // their old values, hence the copy.
  const KyrInteraction before = *interaction;
  interaction->type = KyrInteractionType_None;
  bool changed = false;

  bool drag = KyrInteraction_isDragAtTime(isPressed, position, before, now);
  // During a drag even a sample at the same position counts as a change. That keeps the type at
  // Drag, which is the only record that a drag is under way; a reset to None would end it.
  if (drag || !KyrPoint2d_areEqual(position, before.position)) {
    changed = true;
    if (drag)
      interaction->type =
          isDragging(before.type) ? KyrInteractionType_Drag : KyrInteractionType_DragStart;
    else
      interaction->type = KyrInteractionType_Move;
    interaction->position = position;
    interaction->clickCount = 0;
  }

  if (isPressed == before.isPressed)
    return changed;

  if (isPressed) {
    interaction->type = KyrInteractionType_Press;
    interaction->origin = position;
    interaction->timestamp = now;
    // Presses at 10.0 and 10.3 with no movement sampled between them count 1 and 2; another at
    // 11.0 starts again at 1. A count below 1, as after a move or drag, also leads to 1 whatever
    // the time.
    bool continuesClicks =
        before.clickCount < 1 || now - before.timestamp < KyrMouseUtility_getDoubleClickInterval();
    interaction->clickCount = continuesClicks ? before.clickCount + 1 : 1;
  } else if (isDragging(before.type)) {
    interaction->type = KyrInteractionType_DragFinish;
    interaction->clickCount = 0;
  } else {
    // The timestamp is still that of the press, so this is how long the button was held: 0.15 s
    // makes a click, 0.25 s a release.
    interaction->type = now - interaction->timestamp < clickSeconds ? KyrInteractionType_Click
                                                                    : KyrInteractionType_Release;
    // Puts back the count that movement in this same sample has just cleared, so the next press
    // can still continue the sequence.
    interaction->clickCount = before.clickCount;
  }
  interaction->isPressed = isPressed;
  return true;
}

bool KyrInteraction_update(KyrPoint2d position, bool isPressed, KyrInteraction *interaction) {
  return KyrInteraction_updateAtTime(position, isPressed, interaction, KyrLogGetTime());
}

KyrInteraction KyrInteraction_makeFromJson(json_object *js) {
  // Keys absent from the JSON keep these defaults, so a record without a uuid gets a fresh
  // identifier.
  KyrInteraction interaction = KyrInteraction_make();
  json_object *value;
  if (json_object_object_get_ex(js, "uuid", &value))
    interaction.uuid = KyrUuid_makeFromJson(value);
  if (json_object_object_get_ex(js, "position", &value))
    interaction.position = KyrPoint2d_makeFromJson(value);
  if (json_object_object_get_ex(js, "isPressed", &value))
    interaction.isPressed = json_object_get_boolean(value);
  if (json_object_object_get_ex(js, "type", &value))
    interaction.type = KyrInteractionType_makeFromJson(value);
  if (json_object_object_get_ex(js, "origin", &value))
    interaction.origin = KyrPoint2d_makeFromJson(value);
  if (json_object_object_get_ex(js, "timestamp", &value))
    interaction.timestamp = json_object_get_double(value);
  if (json_object_object_get_ex(js, "clickCount", &value))
    interaction.clickCount = KyrInteger_makeFromJson(value);
  return interaction;
}

json_object *KyrInteraction_getJson(KyrInteraction interaction) {
  json_object *js = json_object_new_object();
  // json_object_object_add hands each value over to js; the caller only has to release the
  // returned object.
  json_object_object_add(js, "uuid", KyrUuid_getJson(interaction.uuid));
  json_object_object_add(js, "position", KyrPoint2d_getJson(interaction.position));
  json_object_object_add(js, "isPressed", json_object_new_boolean(interaction.isPressed));
  json_object_object_add(js, "type", KyrInteractionType_getJson(interaction.type));
  json_object_object_add(js, "origin", KyrPoint2d_getJson(interaction.origin));
  json_object_object_add(js, "timestamp", json_object_new_double(interaction.timestamp));
  json_object_object_add(js, "clickCount", KyrInteger_getJson(interaction.clickCount));
  return js;
}

char *KyrInteraction_getString(KyrInteraction interaction) {
  return KyrJsonText_take(KyrInteraction_getJson(interaction));
}

char *KyrInteraction_getSummary(KyrInteraction interaction) {
  char *typeLabel = KyrInteractionType_getSummary(interaction.type);
  char *summary = KyrText_format(
      "<div>Type: %s</div><div>Position: %.2f, %.2f</div><div>Is Pressed: %s</div>"
      "<div>Click Count: %lli</div>",
      typeLabel, double(interaction.position.x), double(interaction.position.y),
      interaction.isPressed ? "Yes" : "No", (long long)interaction.clickCount);
  // The label can go only once the formatter has read it.
  free(typeLabel);
  return summary;
}

bool KyrInteraction_areEqual(KyrInteraction a, KyrInteraction b) {
  return KyrPoint2d_areEqual(a.position, b.position) && a.isPressed == b.isPressed &&
         a.type == b.type && KyrPoint2d_areEqual(a.origin, b.origin) &&
         KyrReal_areEqual(a.timestamp, b.timestamp);
}

bool KyrInteraction_isLessThan(KyrInteraction a, KyrInteraction b) {
  if (int c = memcmp(a.uuid.bytes, b.uuid.bytes, sizeof a.uuid.bytes))
    return c < 0;
  // Trying both directions detects a tie: if neither is less, the next field decides. The same
  // pattern serves position and origin.
  if (KyrReal_isLessThan(a.timestamp, b.timestamp) || KyrReal_isLessThan(b.timestamp, a.timestamp))
    return KyrReal_isLessThan(a.timestamp, b.timestamp);
  if (KyrPoint2d_isLessThan(a.position, b.position) ||
      KyrPoint2d_isLessThan(b.position, a.position))
    return KyrPoint2d_isLessThan(a.position, b.position);
  if (KyrPoint2d_isLessThan(a.origin, b.origin) || KyrPoint2d_isLessThan(b.origin, a.origin))
    return KyrPoint2d_isLessThan(a.origin, b.origin);
  if (a.type != b.type)
    return a.type < b.type;
  // When the states differ, b being pressed means a is not, so released sorts before pressed.
  if (a.isPressed != b.isPressed)
    return b.isPressed;
  return a.clickCount < b.clickCount;
}
