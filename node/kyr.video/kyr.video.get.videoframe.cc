// Node class kyr.video.get.videoframe: a video frame split into its image and timestamp.

#include "node/kyr.video/kyr.video.get.videoframe.h"

// Splits a video frame into two outputs by plain assignment, keeping no state between calls,
// beside a JSON text that describes the node.
const char *kyr_video_get_videoframe__moduleDetails =
    "{\"title\":\"Get Frame Values (Video)\","
    "\"description\":\"Gives the image and the timestamp of a video frame.\","
    "\"keywords\":[\"timestamp\"],\"version\":\"1.0.0\",\"dependencies\":[],"
    "\"node\":{\"exampleCompositions\":[],\"isDeprecated\":false}}";

// Both outputs are written without a null test, so the caller must supply both.
void kyr_video_get_videoframe__nodeEvent(KyrVideoFrame videoFrame, KyrImage *image,
                                         KyrReal *timestamp) {
  *image = videoFrame.image;
  *timestamp = videoFrame.timestamp;
}
