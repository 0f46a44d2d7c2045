// Cube maps: six face images held together.

#include "type/KyrCubemap.h"

#include "platform/runtime/KyrHeap.h"
#include "type/KyrJsonText.h"
#include "type/KyrText.h"

#include <json-c/json.h>

#include <cstring>

// Keeps six image references in a fixed array whose index stands for the face, and builds the
// getters, the JSON form and the HTML summary on that index. Both ways of making a cube map end in
// KyrCubemap_makeFromImages, which registers the object with the heap and takes the references
// that KyrCubemap_free later gives back.
const char *KyrCubemap__moduleDetails =
    "{\"title\":\"Cubemap\","
    "\"description\":\"A collection of images for the 6 sides of a cube\","
    "\"keywords\":[\"skybox\",\"environment map\",\"360\",\"180\",\"VR\",\"360vr\"],"
    "\"version\":\"1.0.0\",\"dependencies\":[\"KyrImage\",\"KyrText\"]}";

struct _KyrCubemap {
  KyrImage faces[6];  ///< front, left, right, back, top, bottom
};

namespace {

// The order must match the faces array, the getters' indexes and the parameters of
// KyrCubemap_makeFromImages; moving one key alone would read and write images under the wrong
// face.
const char *const faceKeys[6] = {"front", "left", "right", "back", "top", "bottom"};

// Gives back one reference per slot, mirroring the retains made at creation, so an image used for
// two faces is released twice.
void KyrCubemap_free(void *pointer) {
  auto cubemap = static_cast<KyrCubemap>(pointer);
  for (KyrImage face : cubemap->faces)
    KyrImage_release(face);
  delete cubemap;
}

// The index is not checked and must be 0 to 5; only a NULL cube map is handled.
KyrImage face(KyrCubemap cubemap, int index) {
  return cubemap ? cubemap->faces[index] : nullptr;
}

}  // namespace

KyrCubemap KyrCubemap_makeFromImages(KyrImage front, KyrImage left, KyrImage right, KyrImage back,
                                     KyrImage top, KyrImage bottom) {
  auto *cubemap = new _KyrCubemap{{front, left, right, back, top, bottom}};
  // Registration comes with the count at 0, so a caller that keeps the cube map must retain it.
  KyrRegisterF(cubemap, KyrCubemap_free, "type/KyrCubemap", __LINE__, __func__, "c");
  for (KyrImage image : cubemap->faces)
    KyrImage_retain(image);
  return cubemap;
}

KyrImage KyrCubemap_getFront(KyrCubemap cubemap) { return face(cubemap, 0); }
KyrImage KyrCubemap_getLeft(KyrCubemap cubemap) { return face(cubemap, 1); }
KyrImage KyrCubemap_getRight(KyrCubemap cubemap) { return face(cubemap, 2); }
KyrImage KyrCubemap_getBack(KyrCubemap cubemap) { return face(cubemap, 3); }
KyrImage KyrCubemap_getTop(KyrCubemap cubemap) { return face(cubemap, 4); }
KyrImage KyrCubemap_getBottom(KyrCubemap cubemap) { return face(cubemap, 5); }

// JSON that is present but not an object still gives a cube map, with six NULL faces. The images
// read here are retained by KyrCubemap_makeFromImages.
KyrCubemap KyrCubemap_makeFromJson(json_object *js) {
  if (!js)
    return nullptr;
  KyrImage faces[6] = {};
  for (int i = 0; i < 6; ++i) {
    json_object *member = nullptr;
    if (json_object_get_type(js) == json_type_object && json_object_object_get_ex(js, faceKeys[i], &member))
      faces[i] = KyrImage_makeFromJson(member);
  }
  return KyrCubemap_makeFromImages(faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);
}

json_object *KyrCubemap_getJson(KyrCubemap cubemap) {
  if (!cubemap)
    return nullptr;
  json_object *js = json_object_new_object();
  // All six keys are written, also for a NULL face, and the new object takes over each image's
  // JSON.
  for (int i = 0; i < 6; ++i)
    json_object_object_add(js, faceKeys[i], KyrImage_getJson(cubemap->faces[i]));
  return js;
}

char *KyrCubemap_getString(KyrCubemap cubemap) {
  return KyrJsonText_take(KyrCubemap_getJson(cubemap));
}

char *KyrCubemap_getSummary(KyrCubemap cubemap) {
  if (!cubemap)
    return strdup("No cubemap");
  unsigned long size[12];
  // Face i fills slots 2i and 2i+1, so the right face (i = 2) lands in size[4] and size[5], in
  // step with the format's argument order.
  for (int i = 0; i < 6; ++i) {
    KyrImage image = cubemap->faces[i];
    size[i * 2] = image ? (unsigned long)image->pixelsWide : 0;
    size[i * 2 + 1] = image ? (unsigned long)image->pixelsHigh : 0;
  }
  return KyrText_format("<table><tr><th>Front</th><td>%lu×%lu</td></tr><tr><th>Left</th><td>%lu×%lu</td></tr>"
                        "<tr><th>Right</th><td>%lu×%lu</td></tr><tr><th>Back</th><td>%lu×%lu</td></tr>"
                        "<tr><th>Top</th><td>%lu×%lu</td></tr><tr><th>Bottom</th><td>%lu×%lu</td></tr>",
                        size[0], size[1], size[2], size[3], size[4], size[5], size[6], size[7], size[8],
                        size[9], size[10], size[11]);
}

void KyrCubemap_retain(KyrCubemap cubemap) {
  KyrRetain(cubemap);
}

void KyrCubemap_release(KyrCubemap cubemap) {
  KyrRelease(cubemap);
}
