// Node class kyr.image.render.window2: an image drawn by the scene renderer into a window.

#include "node/kyr.image/kyr.image.render.window2.h"

#include "common/KyrLog.h"
#include "library/KyrSceneRenderer.h"
#include "library/KyrWindow.h"
#include "platform/dispatch/KyrDispatch.h"
#include "platform/runtime/KyrHeap.h"
#include "type/KyrMesh.h"
#include "type/KyrSceneObject.h"
#include "type/KyrShader.h"
#include "type/KyrTransform.h"
#include "type/list/KyrList_KyrWindowProperty.h"

#include <cstdlib>

// Shows the latest image as the texture of one quad, which a scene renderer draws when the window
// asks for a frame. The window's init callback makes the renderer and the quad. Events then swap
// the image and the quad's scale under the semaphore and ask for a redraw, while the draw, resize,
// backing and image callbacks take the same semaphore. The record made at node init is the
// callbacks' user data, so it has to outlive the window, and its contents are given up in the
// function that runs on closing.
const char *kyr_image_render_window2__moduleDetails =
    "{\"title\":\"Render Image to Window\","
    "\"description\":\"Shows an image in a window of its own. Unless the window description sets "
    "the window's size or aspect ratio, the window keeps the image's aspect ratio.\","
    "\"keywords\":[\"draw\",\"display\",\"show\",\"graphics\",\"output\",\"screen\",\"full screen\"],"
    "\"version\":\"2.0.0\",\"dependencies\":[\"KyrSceneRenderer\",\"KyrWindow\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

namespace {

struct Instance {
  KyrWindowOpenGl window;             ///< retained
  KyrSceneRenderer sceneRenderer;     ///< retained; made by the window's init callback
  bool descriptionLock;               ///< a description fixed the size or aspect ratio
  dispatch_semaphore_t semaphore;     ///< guards the renderer and the scene object
  KyrSceneObject sceneObject;         ///< retained
  KyrImage image;                     ///< retained; the image last given
};

Instance *instanceOf(void *userData) {
  return static_cast<Instance *>(userData);
}

}  // namespace

extern "C" {

void kyr_image_render_window_init(void *userData, float backingScaleFactor) {
  Instance *instance = instanceOf(userData);
  instance->sceneRenderer = KyrSceneRenderer_make(backingScaleFactor);
  KyrSceneRenderer_retain(instance->sceneRenderer);
  // The shader starts without an image. The event function sets its "texture" uniform and replaces
  // the identity scale once an image's size is known.
  instance->sceneObject = KyrSceneObject_makeMesh(KyrMesh_makeQuadWithoutNormals(),
                                                  KyrShader_makeUnlitImageShader(nullptr, 1),
                                                  KyrTransform_makeIdentity());
  KyrSceneObject_retain(instance->sceneObject);
  KyrSceneRenderer_setRootSceneObject(instance->sceneRenderer, instance->sceneObject);
}

// A renderer takes its backing scale factor when made, so a new factor means a new renderer. The
// scene object carries over with its image and scale.
void kyr_image_render_window_updateBacking(void *userData, float backingScaleFactor) {
  Instance *instance = instanceOf(userData);
  // Held for the whole exchange, because after the release the field may point to a freed renderer
  // until the new one is assigned.
  dispatch_semaphore_wait(instance->semaphore, DISPATCH_TIME_FOREVER);
  KyrSceneRenderer_release(instance->sceneRenderer);
  instance->sceneRenderer = KyrSceneRenderer_make(backingScaleFactor);
  KyrSceneRenderer_retain(instance->sceneRenderer);
  KyrSceneRenderer_setRootSceneObject(instance->sceneRenderer, instance->sceneObject);
  dispatch_semaphore_signal(instance->semaphore);
}

void kyr_image_render_window_resize(void *userData, uint32_t width, uint32_t height) {
  Instance *instance = instanceOf(userData);
  dispatch_semaphore_wait(instance->semaphore, DISPATCH_TIME_FOREVER);
  KyrSceneRenderer_regenerateProjectionMatrix(instance->sceneRenderer, width, height);
  dispatch_semaphore_signal(instance->semaphore);
}

// An event cannot change the texture, the scale or the renderer halfway through a frame, since it
// waits here for the rendering to end.
KyrIoSurfaceRef kyr_image_render_window_draw(void *userData) {
  Instance *instance = instanceOf(userData);
  dispatch_semaphore_wait(instance->semaphore, DISPATCH_TIME_FOREVER);
  KyrIoSurfaceRef surface =
      KyrSceneRenderer_renderToIOSurface(instance->sceneRenderer, KyrImageColorDepth_8, 0, false);
  dispatch_semaphore_signal(instance->semaphore);
  return surface;
}

// The image is the frame itself when it fills the window pixel for pixel: drawn as a quad it
// would only be resampled texel for texel, so the window may show it as it is.
KyrImage kyr_image_render_window_image(void *userData) {
  Instance *instance = instanceOf(userData);
  dispatch_semaphore_wait(instance->semaphore, DISPATCH_TIME_FOREVER);
  KyrImage image = instance->image;
  // Retained before the signal, since an event could otherwise drop the last reference before the
  // caller uses the image. The caller takes over this reference.
  KyrImage_retain(image);
  dispatch_semaphore_signal(instance->semaphore);
  return image;
}

void *kyr_image_render_window2__nodeInstanceInit(void) {
  auto instance = static_cast<Instance *>(calloc(1, sizeof(Instance)));
  KyrRegisterF(instance, free, __FILE__, __LINE__, __func__, "context");
  // Starts at 1, so one holder at a time gets in. It is made before the window, whose callbacks
  // wait on it.
  instance->semaphore = dispatch_semaphore_create(1);
  instance->window = KyrWindowOpenGl_make(kyr_image_render_window_init,
                                          kyr_image_render_window_updateBacking,
                                          kyr_image_render_window_resize,
                                          kyr_image_render_window_draw, instance);
  KyrRetain(instance->window);
  KyrWindowOpenGl_setImageCallback(instance->window, kyr_image_render_window_image);
  return instance;
}

void kyr_image_render_window2__nodeInstanceTriggerStart(
    void **instanceData, void (*updatedWindow)(KyrRenderedLayers renderedLayers)) {
  Instance *instance = instanceOf(*instanceData);
  KyrWindowOpenGl_enableTriggers(instance->window, updatedWindow);
}

void kyr_image_render_window2__nodeInstanceEvent(void **instanceData, KyrImage image,
                                                 KyrWindowDescription setWindowDescription,
                                                 bool setWindowDescriptionEvent) {
  Instance *instance = instanceOf(*instanceData);
  if (setWindowDescriptionEvent) {
    KyrList_KyrWindowProperty properties =
        KyrWindowDescription_getWindowProperties(setWindowDescription);
    uint64_t count = KyrListGetCount_KyrWindowProperty(properties);
    // List positions start at 1. The last matching property decides: Size followed by
    // AspectRatioReset leaves the lock off, the reverse order leaves it on. Without a match the
    // lock keeps its value from earlier events.
    for (uint64_t i = 1; i <= count; ++i) {
      KyrWindowPropertyType type = KyrListGetValue_KyrWindowProperty(properties, i).type;
      if (type == KyrWindowProperty_Size || type == KyrWindowProperty_AspectRatio)
        instance->descriptionLock = true;
      else if (type == KyrWindowProperty_AspectRatioReset)
        instance->descriptionLock = false;
    }
    KyrWindowOpenGl_setProperties(instance->window, properties);
  }

  // The ratio is worked out under the semaphore but applied after the signal. A resize callback
  // run from within the window call would otherwise wait for a semaphore this thread still holds.
  bool lockAspect = false;
  uint32_t aspectWidth = 0, aspectHeight = 0;
  dispatch_semaphore_wait(instance->semaphore, DISPATCH_TIME_FOREVER);
  // Null until the window's init callback has made it.
  if (instance->sceneObject) {
    KyrShader_setUniform_KyrImage(KyrSceneObject_getShader(instance->sceneObject), "texture", image);
    // The new image is retained before the old one is released, so being given the same image
    // again cannot free it in between.
    KyrImage_retain(image);
    KyrImage_release(instance->image);
    instance->image = image;
    // Without an image, or with a zero side, the quad keeps its former scale; this also keeps the
    // division by w below from dividing by zero.
    if (image && image->pixelsWide && image->pixelsHigh) {
      float w = static_cast<float>(image->pixelsWide), h = static_cast<float>(image->pixelsHigh);
      // The width is fixed at 2 and the height follows the proportions: 400 by 200 pixels gives 2
      // by 1.
      KyrSceneObject_setScale(instance->sceneObject, KyrPoint3d{2, 2 * h / w, 1});
      if (!instance->descriptionLock) {
        // Pixels become points here, with a factor of zero or less taken as 1: 800 by 600 at
        // factor 2 locks the window to 400 by 300. Fractions are cut off.
        float scale = image->scaleFactor > 0 ? image->scaleFactor : 1;
        aspectWidth = static_cast<uint32_t>(w / scale);
        aspectHeight = static_cast<uint32_t>(h / scale);
        lockAspect = true;
      }
    }
    KyrSceneRenderer_setRootSceneObject(instance->sceneRenderer, instance->sceneObject);
  }
  dispatch_semaphore_signal(instance->semaphore);
  if (lockAspect)
    KyrWindowOpenGl_setAspectRatio(instance->window, aspectWidth, aspectHeight);
  KyrWindowOpenGl_redraw(instance->window);
}

void kyr_image_render_window2__nodeInstanceTriggerStop(void **instanceData) {
  Instance *instance = instanceOf(*instanceData);
  KyrWindowOpenGl_disableTriggers(instance->window);
}

void kyr_image_render_window2__nodeInstanceFini(void **instanceData) {
  Instance *instance = instanceOf(*instanceData);
  // Kept until the window has closed; the caller's own reference goes after this call.
  KyrRetain(instance);
  // Runs once the window has closed. The instance's reference goes last because the lines before
  // it still read the record.
  KyrWindowOpenGl_close(instance->window, [instance] {
    KyrSceneRenderer_release(instance->sceneRenderer);
    KyrSceneObject_release(instance->sceneObject);
    KyrImage_release(instance->image);
    // libdispatch traps if a semaphore is disposed of while its value is below the starting one,
    // so no callback may be holding it by now.
    dispatch_release(instance->semaphore);
    KyrRelease(instance);
  });
  // The node's window reference goes without waiting for the close; the closing function does not
  // read this field.
  KyrRelease(instance->window);
}

}  // extern "C"
