#ifndef QVCAM_CAMLATESTFRAME_H_
#define QVCAM_CAMLATESTFRAME_H_

#include <cstdint>
#include <mutex>
#include <vector>

// The newest camera picture, handed from the camera's capture thread to the
// one thread that copies pictures out, without either waiting for the
// other's copy: three slots, one being written, one being read, and the
// newest. A slot's memory is made when the picture size first changes, not
// per picture.
class CamLatestFrame {
 public:
  struct Picture {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
  };

  // Forgets the newest picture.
  void Clear();

  // Capture thread: a slot that is neither the newest nor being read, to
  // fill and then Publish.
  Picture& BeginWrite();
  void Publish();

  // Copying thread: the newest picture, kept from being rewritten until
  // Release; null when there is none.
  const Picture* AcquireNewest();
  void Release();

 private:
  static constexpr int kSlots = 3;
  static constexpr int kNone = -1;

  // Guards which slot is the newest and which one is being read; the
  // pixels themselves are used outside it.
  std::mutex mutex_;
  Picture slots_[kSlots];
  int newest_ = kNone;
  int reading_ = kNone;
  int writing_ = kNone;
};

#endif  // QVCAM_CAMLATESTFRAME_H_
