#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOFRAMESLOTS_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOFRAMESLOTS_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qvjingle {

// A received video frame as the reader gets it: the bytes stay in their
// slot, untouched, until the reader's next read.
struct VideoFrameDescriptor {
  int32_t frame_number = 0;
  int32_t frame_length = 0;
  uint32_t attribute = 0;
  const uint8_t* data = nullptr;
};

// Reassembles video frames from fragments (each ending with a
// VideoFragmentTrailer) into ten slots of 1 MiB, and hands complete frames
// to one reader in order.
//
// A frame is handed over when the first fragment of a later frame arrives,
// and only when every byte of it arrived: a frame with a missing fragment
// is dropped whole, so a reader never sees a frame mixed of holes or of
// another frame's bytes. Every field of a trailer comes from the peer and
// is checked: frames longer than a slot, fragments past their frame or
// overlapping one already taken, and fragments that disagree with the
// frame's first on its length or attribute are dropped.
//
// Threads: OnFragment runs on the receiver thread, ReadFrame on the reader's
// thread; a slot is handed over under one lock. The slot of the frame last
// read stays the reader's until it reads again: freed at the read itself, a
// receiver that waited for it would write the next frame into the bytes the
// reader had just been given. OnFragment waits while all ten slots are
// waiting for the reader or held by it, ReadFrame while none is ready;
// Close (any thread) ends both waits for good.
class VideoFrameSlots {
 public:
  static constexpr int kSlotCount = 10;
  static constexpr size_t kSlotSize = 1048576;

  // `slot_size`: the longest frame taken (smaller in tests and fuzzing).
  explicit VideoFrameSlots(size_t slot_size = kSlotSize);
  ~VideoFrameSlots();
  VideoFrameSlots(const VideoFrameSlots&) = delete;
  VideoFrameSlots& operator=(const VideoFrameSlots&) = delete;

  // One RTP payload: fragment data followed by the trailer.
  void OnFragment(const uint8_t* payload, size_t length);
  // The next complete frame, waiting at most `timeout`; false when none
  // came in time or the slots were closed. Gives back the frame of the
  // previous read.
  bool ReadFrame(VideoFrameDescriptor* frame, std::chrono::milliseconds timeout);
  void Close();

  // Frames dropped because a byte of them never arrived.
  uint64_t incomplete_frames() const;

 private:
  struct Slot {
    int32_t frame_number = 0;
    int32_t ready_length = 0;  // 0: free; above 0: a complete frame waits or is the reader's
    uint32_t attribute = 0;
    std::unique_ptr<uint8_t[]> buffer;
  };

  void FinishCurrentFrame();
  void GiveBackReadSlot();
  bool TakeSlotForFrame(std::unique_lock<std::mutex>& lock);
  bool AcceptData(uint32_t offset, size_t data_length);

  const size_t slot_size_;
  mutable std::mutex mutex_;
  std::condition_variable slot_freed_;
  std::condition_variable frame_ready_;
  bool closed_ = false;
  Slot slots_[kSlotCount];
  uint64_t write_counter_ = 0;
  uint64_t read_counter_ = 0;
  Slot* read_slot_ = nullptr;  // the frame last handed to the reader
  // The frame being assembled; the receiver thread's alone.
  uint32_t current_frame_number_ = 0;
  uint32_t current_frame_length_ = 0;
  Slot* current_slot_ = nullptr;
  std::map<uint32_t, uint32_t> current_pieces_;  // offset -> end of each accepted fragment
  size_t current_received_ = 0;
  uint64_t incomplete_frames_ = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_VIDEOFRAMESLOTS_H_
