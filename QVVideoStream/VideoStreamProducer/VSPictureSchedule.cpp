#include "QVVideoStream/VideoStreamProducer/VSPictureSchedule.h"

#include <algorithm>

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

}  // namespace

int64_t VSPictureSchedule::NextDue(int64_t nowNs) {
  if (!m_Rate.IsPaced()) return nowNs;
  if (!m_bStarted) {
    m_bStarted = true;
    m_StartNs = nowNs;
    m_Index = 0;
    return nowNs;
  }
  m_Index = std::max(m_Index + 1, IndexAt(nowNs));
  return DueTime(m_Index);
}

// Seconds and the rest apart, so that a schedule days long stays exact.
int64_t VSPictureSchedule::DueTime(int64_t index) const {
  const int64_t perSecond = m_Rate.PerSecond();
  return m_StartNs + index / perSecond * kNanosecondsPerSecond + index % perSecond * kNanosecondsPerSecond / perSecond;
}

int64_t VSPictureSchedule::IndexAt(int64_t nowNs) const {
  const int64_t elapsed = nowNs - m_StartNs;
  if (elapsed <= 0) return 0;
  const int64_t perSecond = m_Rate.PerSecond();
  // Truncated, so at or before the picture due; due times truncate too, so
  // the next one may still be due.
  int64_t index =
      elapsed / kNanosecondsPerSecond * perSecond + elapsed % kNanosecondsPerSecond * perSecond / kNanosecondsPerSecond;
  while (DueTime(index + 1) <= nowNs) ++index;
  return index;
}
