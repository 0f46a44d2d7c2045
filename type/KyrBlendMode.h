#pragma once
// How a foreground colour combines with the background colour.
// A value of the enumeration family: the JSON form is the key, the summary the label.
// A plain value: retain and release do nothing.

#include <stdbool.h>
#include <stdint.h>

struct json_object;
struct KyrList_KyrBlendMode_struct;
typedef struct KyrList_KyrBlendMode_struct *KyrList_KyrBlendMode;

enum KyrBlendMode : int32_t {
  KyrBlendMode_Normal = 0,             ///< "normal"
  KyrBlendMode_Multiply = 1,           ///< "multiply"
  KyrBlendMode_DarkerComponents = 2,   ///< "darker-components"
  KyrBlendMode_DarkerColor = 3,        ///< "darker-color"
  KyrBlendMode_LinearBurn = 4,         ///< "linear-burn"
  KyrBlendMode_ColorBurn = 5,          ///< "color-burn"
  KyrBlendMode_Screen = 6,             ///< "screen"
  KyrBlendMode_LighterComponents = 7,  ///< "lighter-components"
  KyrBlendMode_LighterColor = 8,       ///< "lighter-color"
  KyrBlendMode_LinearDodge = 9,        ///< "linear-dodge"
  KyrBlendMode_ColorDodge = 10,        ///< "color-dodge"
  KyrBlendMode_Overlay = 11,           ///< "overlay"
  KyrBlendMode_SoftLight = 12,         ///< "soft-light"
  KyrBlendMode_HardLight = 13,         ///< "hard-light"
  KyrBlendMode_VividLight = 14,        ///< "vivid-light"
  KyrBlendMode_LinearLight = 15,       ///< "linear-light"
  KyrBlendMode_PinLight = 16,          ///< "pin-light"
  KyrBlendMode_HardMix = 17,           ///< "hard-mix"
  KyrBlendMode_Difference = 18,        ///< "difference"
  KyrBlendMode_Exclusion = 19,         ///< "exclusion"
  KyrBlendMode_Subtract = 20,          ///< "subtract"
  KyrBlendMode_Divide = 21,            ///< "divide"
  KyrBlendMode_Hue = 22,               ///< "hue"
  KyrBlendMode_Saturation = 23,        ///< "saturation"
  KyrBlendMode_Color = 24,             ///< "color"
  KyrBlendMode_Luminosity = 25,        ///< "luminosity"
  KyrBlendMode_Power = 26,             ///< "power"
};

extern const char *KyrBlendMode__moduleDetails;

KyrBlendMode KyrBlendMode_makeFromJson(struct json_object *js);
struct json_object *KyrBlendMode_getJson(KyrBlendMode value);
char *KyrBlendMode_getSummary(KyrBlendMode value);
char *KyrBlendMode_getString(KyrBlendMode value);
/// A new list of the values in menu order.
KyrList_KyrBlendMode KyrBlendMode_getAllowedValues(void);
void KyrBlendMode_retain(KyrBlendMode value);
void KyrBlendMode_release(KyrBlendMode value);
