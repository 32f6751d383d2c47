#ifndef QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPICTURESCHEDULE_H_
#define QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPICTURESCHEDULE_H_

#include <cstdint>

#include "QVVideoStream/VideoStreamProducer/VSPictureRate.h"

// When a paced reader takes its pictures: picture k is due k / rate seconds
// after the first, on the steady clock in nanoseconds. The schedule is
// absolute, so a wait that ends late makes the next one shorter and a play
// holds the rate it states exactly. A picture taken more than a picture's
// time late gives up the times it missed rather than making them up in a
// burst. An unpaced rate has every picture due at once.
class VSPictureSchedule {
 public:
  explicit VSPictureSchedule(const VSPictureRate& rate) : m_Rate(rate) {}

  // When the next picture is due, given the time now (at or before `nowNs`:
  // take it at once). The first call starts the schedule at `nowNs`.
  int64_t NextDue(int64_t nowNs);

 private:
  int64_t DueTime(int64_t index) const;
  // The last picture due at or before `nowNs`.
  int64_t IndexAt(int64_t nowNs) const;

  const VSPictureRate m_Rate;
  bool m_bStarted = false;
  int64_t m_StartNs = 0;
  int64_t m_Index = 0;
};

#endif  // QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_VSPICTURESCHEDULE_H_
