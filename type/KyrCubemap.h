#pragma once
// KyrCubemap: six images, one per face of a cube (front, left, right, back, top, bottom), any
// of which may be NULL. A reference-counted heap object that holds one reference to each
// image. The scene objects make textured cubes from it.
//
// JSON: {"front": image, "left": image, ...} with each face in an image's JSON form.

#include "type/KyrImage.h"

struct json_object;

typedef struct _KyrCubemap *KyrCubemap;

extern const char *KyrCubemap__moduleDetails;

/// A new cube map (count 0) holding a reference to each image.
KyrCubemap KyrCubemap_makeFromImages(KyrImage front, KyrImage left, KyrImage right, KyrImage back,
                                     KyrImage top, KyrImage bottom);
/// The faces, not retained for the caller; NULL for a NULL cube map.
KyrImage KyrCubemap_getFront(KyrCubemap cubemap);
KyrImage KyrCubemap_getLeft(KyrCubemap cubemap);
KyrImage KyrCubemap_getRight(KyrCubemap cubemap);
KyrImage KyrCubemap_getBack(KyrCubemap cubemap);
KyrImage KyrCubemap_getTop(KyrCubemap cubemap);
KyrImage KyrCubemap_getBottom(KyrCubemap cubemap);

/// Absent keys give no image for their face; NULL JSON gives NULL.
KyrCubemap KyrCubemap_makeFromJson(struct json_object *js);
/// NULL for a NULL cube map.
struct json_object *KyrCubemap_getJson(KyrCubemap cubemap);
char *KyrCubemap_getString(KyrCubemap cubemap);
/// An HTML table of the faces' sizes (0×0 for a missing face); "No cubemap" for NULL.
char *KyrCubemap_getSummary(KyrCubemap cubemap);
void KyrCubemap_retain(KyrCubemap cubemap);
void KyrCubemap_release(KyrCubemap cubemap);
