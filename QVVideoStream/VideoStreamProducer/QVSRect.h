#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_QVSRECT_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_QVSRECT_H_

// A rectangle of a capture source or of a picture, in pixels.
struct QVSRect {
  float x;
  float y;
  float width;
  float height;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_QVSRECT_H_
