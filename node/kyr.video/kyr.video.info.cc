// Node class kyr.video.info: a movie's duration.

#include "node/kyr.video/kyr.video.info.h"

#include "node/kyr.video/KyrVideo.h"
#include "platform/runtime/KyrHeap.h"

const char *kyr_video_info__moduleDetails =
    "{\"title\":\"Get Movie Info\","
    "\"description\":\"Gives the duration of a movie in seconds.\","
    "\"keywords\":[\"information\",\"animation\",\"avi\",\"dv\",\"dvc\",\"h264\",\"h.264\","
    "\"mjpeg\",\"mpeg\",\"m4v\",\"mp4\",\"quicktime\",\"qt\",\"aic\",\"prores\",\"video\"],"
    "\"version\":\"2.0.2\",\"dependencies\":[\"KyrVideo\"],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

void kyr_video_info__nodeEvent(KyrText url, KyrReal *duration) {
  // The duration alone: the player's loading need not make images of the first pictures,
  // which would wait for the GL behind the renderers and upload them for nothing.
  KyrVideo video = KyrVideo_make(url, KyrVideoOptimization_Auto, false);
  if (!video)
    return;
  KyrRetain(video);
  double seconds = KyrVideo_getDuration(video);
  // A file that opens but does not load (it holds no pictures) gives no duration: the read-out
  // names it as a movie that does not open.
  if (!KyrVideo_hasFailed(video))
    *duration = seconds;
  KyrRelease(video);
}
