/*
 * Passes pictures between two threads by moving slot indices under a short lock, while the pixels
 * are filled and read outside it.
 */
#include "QVCam/CamLatestFrame.h"

void CamLatestFrame::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  newest_ = kNone;
}

CamLatestFrame::Picture& CamLatestFrame::BeginWrite() {
  std::lock_guard<std::mutex> lock(mutex_);
  // At most two slots are ruled out, so with newest 0 and reading 1 the search ends at 2.
  int slot = 0;
  while (slot == newest_ || slot == reading_) ++slot;
  writing_ = slot;
  return slots_[slot];
}

void CamLatestFrame::Publish() {
  std::lock_guard<std::mutex> lock(mutex_);
  newest_ = writing_;
  writing_ = kNone;
}

const CamLatestFrame::Picture* CamLatestFrame::AcquireNewest() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (newest_ == kNone) return nullptr;
  reading_ = newest_;
  return &slots_[reading_];
}

void CamLatestFrame::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  reading_ = kNone;
}
