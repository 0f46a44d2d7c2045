#pragma once
// The record behind a KyrSceneObject, shared by the scene-object module's sources only. Other
// code reads and writes scene objects through type/KyrSceneObject.h.

#include "type/KyrSceneObject.h"

struct _KyrSceneObject {
  KyrSceneObjectSubType type;
  uint64_t id;
  KyrText name;  ///< retained
  KyrTransform transform;
  KyrMesh mesh;      ///< retained
  KyrShader shader;  ///< retained
  bool isRealSize;
  bool preservePhysicalSize;
  KyrBlendMode blendMode;

  // The fields of the kinds. Each kind keeps its own, so that a change of kind never reads
  // or releases one kind's fields as another's; the getters show them only for their kind.

  KyrList_KyrSceneObject childObjects;  ///< group; retained

  float cameraFieldOfView;  ///< degrees: perspective, stereo, fisheye
  float cameraWidth;        ///< orthographic, in scene units
  float cameraDistanceMin;
  float cameraDistanceMax;
  float cameraConfocalDistance;     ///< stereo
  float cameraIntraocularDistance;  ///< stereo
  float cameraVignetteWidth;        ///< fisheye
  float cameraVignetteSharpness;    ///< fisheye

  KyrColor lightColor;
  float lightBrightness;
  float lightRange;      ///< point, spot
  float lightCone;       ///< spot; radians
  float lightSharpness;  ///< point, spot; 0 to 1

  KyrText text;      ///< retained
  KyrFont textFont;  ///< its texts retained
  bool textScaleWithScene;
  float textWrapWidth;  ///< +infinity: no wrapping
};

inline bool KyrSceneObject_isCameraType(KyrSceneObjectSubType type) {
  return type >= KyrSceneObjectSubType_PerspectiveCamera &&
         type <= KyrSceneObjectSubType_RizezodCamera;
}

inline bool KyrSceneObject_isLightType(KyrSceneObjectSubType type) {
  return type >= KyrSceneObjectSubType_AmbientLight && type <= KyrSceneObjectSubType_Spotlight;
}
