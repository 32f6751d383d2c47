#include "QVPlayer/JingleDomain/channels/VideoFrameSlots.h"

#include <cstring>
#include <iterator>

#include "QVPlayer/JingleDomain/channels/VideoFragmentTrailer.h"

namespace qvjingle {

VideoFrameSlots::VideoFrameSlots(size_t slot_size) : slot_size_(slot_size) {
  for (Slot& slot : slots_) slot.buffer.reset(new uint8_t[slot_size_]);
}

VideoFrameSlots::~VideoFrameSlots() = default;

void VideoFrameSlots::OnFragment(const uint8_t* payload, size_t length) {
  VideoFragmentTrailer trailer;
  if (!VideoFragmentTrailer::Read(payload, length, &trailer)) return;
  const size_t data_length = length - VideoFragmentTrailer::kSize;

  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) return;
  if (trailer.frame_number > current_frame_number_) {
    FinishCurrentFrame();
    current_frame_number_ = trailer.frame_number;
    current_frame_length_ = trailer.frame_length;
    current_pieces_.clear();
    current_received_ = 0;
    // A frame no slot can hold (or an empty one) is dropped whole.
    if (trailer.frame_length == 0 || trailer.frame_length > slot_size_) return;
    if (!TakeSlotForFrame(lock)) return;
    current_slot_->frame_number = static_cast<int32_t>(trailer.frame_number);
    current_slot_->attribute = trailer.attribute;
  } else if (trailer.frame_number < current_frame_number_) {
    return;  // late: its frame was handed over or dropped already
  }
  if (current_slot_ == nullptr) return;
  if (trailer.frame_length != current_frame_length_ || trailer.attribute != current_slot_->attribute)
    return;
  if (!AcceptData(trailer.offset, data_length)) return;
  std::memcpy(current_slot_->buffer.get() + trailer.offset, payload, data_length);
  current_received_ += data_length;
}

// Whether the fragment lies inside its frame and overlaps nothing taken;
// records it when so.
bool VideoFrameSlots::AcceptData(uint32_t offset, size_t data_length) {
  if (offset > current_frame_length_ || data_length > current_frame_length_ - offset) return false;
  if (data_length == 0) return false;
  const uint32_t end = offset + static_cast<uint32_t>(data_length);
  auto next = current_pieces_.lower_bound(offset);
  if (next != current_pieces_.end() && next->first < end) return false;
  if (next != current_pieces_.begin() && std::prev(next)->second > offset) return false;
  current_pieces_.emplace(offset, end);
  return true;
}

// Hands the frame being assembled to the reader when all of it arrived,
// else frees its slot for the next frame. Under the lock.
void VideoFrameSlots::FinishCurrentFrame() {
  if (current_slot_ == nullptr) return;
  if (current_received_ == current_frame_length_) {
    current_slot_->ready_length = static_cast<int32_t>(current_frame_length_);
    ++write_counter_;
    frame_ready_.notify_all();
  } else {
    ++incomplete_frames_;
  }
  current_slot_ = nullptr;
}

// Waits until the next slot in turn is free (the reader took its frame).
bool VideoFrameSlots::TakeSlotForFrame(std::unique_lock<std::mutex>& lock) {
  Slot& slot = slots_[write_counter_ % kSlotCount];
  slot_freed_.wait(lock, [&] { return closed_ || slot.ready_length == 0; });
  if (closed_) return false;
  current_slot_ = &slot;
  return true;
}

bool VideoFrameSlots::ReadFrame(VideoFrameDescriptor* frame, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  GiveBackReadSlot();
  Slot& slot = slots_[read_counter_ % kSlotCount];
  if (!frame_ready_.wait_for(lock, timeout, [&] { return closed_ || slot.ready_length > 0; }))
    return false;
  if (closed_) return false;
  frame->frame_number = slot.frame_number;
  frame->frame_length = slot.ready_length;
  frame->attribute = slot.attribute;
  frame->data = slot.buffer.get();
  read_slot_ = &slot;
  ++read_counter_;
  return true;
}

// The reader is done with the frame it read last. Under the lock.
void VideoFrameSlots::GiveBackReadSlot() {
  if (read_slot_ == nullptr) return;
  read_slot_->ready_length = 0;
  read_slot_ = nullptr;
  slot_freed_.notify_all();
}

void VideoFrameSlots::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  slot_freed_.notify_all();
  frame_ready_.notify_all();
}

uint64_t VideoFrameSlots::incomplete_frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return incomplete_frames_;
}

}  // namespace qvjingle
