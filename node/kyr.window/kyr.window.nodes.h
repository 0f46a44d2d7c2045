#pragma once
// The window-setting node classes. Each takes a window description and outputs a copy with
// one property appended (an earlier property of the same kind stays; the window applies them
// in order):
//
//   kyr.window.aspectRatio2  (windowDescription, width, height): aspect ratio width / height,
//                            passed on as it is (infinite or NaN for a zero height)
//   kyr.window.position2     (windowDescription, topLeft, unit): position, each coordinate
//                            truncated toward zero
//   kyr.window.size2         (windowDescription, width, height, unit): size
//   kyr.window.fullscreen2   (windowDescription, fullscreen, screen): full screen on a screen
//   kyr.window.level         (windowDescription, level): 0 background, 10 normal, any other
//                            number floating

#include "type/KyrBoolean.h"
#include "type/KyrCoordinateUnit.h"
#include "type/KyrInteger.h"
#include "type/KyrPoint2d.h"
#include "type/KyrReal.h"
#include "type/KyrScreen.h"
#include "type/KyrWindowDescription.h"

extern "C" {

extern const char *kyr_window_aspectRatio2__moduleDetails;
extern const char *kyr_window_position2__moduleDetails;
extern const char *kyr_window_size2__moduleDetails;
extern const char *kyr_window_fullscreen2__moduleDetails;
extern const char *kyr_window_level__moduleDetails;

void kyr_window_aspectRatio2__nodeEvent(KyrWindowDescription windowDescription, KyrReal width,
                                        KyrReal height,
                                        KyrWindowDescription *changedWindowDescription);
void kyr_window_position2__nodeEvent(KyrWindowDescription windowDescription, KyrPoint2d topLeft,
                                     KyrCoordinateUnit unit,
                                     KyrWindowDescription *changedWindowDescription);
void kyr_window_size2__nodeEvent(KyrWindowDescription windowDescription, KyrInteger width,
                                 KyrInteger height, KyrCoordinateUnit unit,
                                 KyrWindowDescription *changedWindowDescription);
void kyr_window_fullscreen2__nodeEvent(KyrWindowDescription windowDescription,
                                       KyrBoolean fullscreen, KyrScreen screen,
                                       KyrWindowDescription *changedWindowDescription);
void kyr_window_level__nodeEvent(KyrWindowDescription windowDescription, KyrInteger level,
                                 KyrWindowDescription *changedWindowDescription);

}  // extern "C"
