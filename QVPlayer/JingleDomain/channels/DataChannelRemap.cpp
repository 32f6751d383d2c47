/*
 * Parses a byte stream into records with a state machine that keeps its place between reads.
 * Callback feeds each read to Consume, which gathers a header, then either copies the payload or
 * skips it, and returns to looking for a header. Finished payloads go through Dispatch to a
 * registered adapter or a buffer made on demand. The parse state has no lock and relies on one
 * Callback at a time; the mutex covers the maps.
 */
#include "QVPlayer/JingleDomain/channels/DataChannelRemap.h"

#include <algorithm>
#include <cstring>

#include "QVPlayer/JingleDomain/channels/SubChannelBuffer.h"
#include "base/ByteOrder.h"
#include "base/LogMessage.h"

namespace qvjingle {

DataChannelRemap::DataChannelRemap() : payload_(new char[kMaxPayload]) {}

DataChannelRemap::~DataChannelRemap() { CloseAll(); }

void DataChannelRemap::Callback() {
  // A null or empty read leaves the parse state as it was.
  if (data != nullptr && length > 0) Consume(reinterpret_cast<const uint8_t*>(data), length);
}

void DataChannelRemap::Consume(const uint8_t* bytes, size_t length) {
  size_t position = 0;
  while (position < length) {
    const size_t left = length - position;
    switch (state_) {
      case State::kHeader: {
        // A whole record at hand is dispatched from the read itself, at any
        // length: only what must be kept across reads is bounded.
        if (header_have_ == 0 && left >= MultiChannelHeader::kSize &&
            bytes[position] == MultiChannelHeader::kMagic0 &&
            bytes[position + 1] == MultiChannelHeader::kMagic1) {
          // The length is the four bytes at offset 4 and the payload starts at offset 8: a length
          // of 5 makes it bytes 8 to 12 of the record. The condition above ensures that the
          // subtraction below cannot wrap.
          const uint64_t payload_length = talk_base::GetLittleEndian32(bytes + position + 4);
          if (left - MultiChannelHeader::kSize >= payload_length) {
            resynchronising_ = false;
            Dispatch(bytes[position + 2], reinterpret_cast<const char*>(bytes) + position + 8,
                     static_cast<size_t>(payload_length));
            position += MultiChannelHeader::kSize + static_cast<size_t>(payload_length);
            break;
          }
        }
        const uint8_t byte = bytes[position++];
        if (header_have_ == 0 && byte != MultiChannelHeader::kMagic0) {
          BadHeaderByte();
        } else if (header_have_ == 1 && byte != MultiChannelHeader::kMagic1) {
          BadHeaderByte();
          // The rejected byte may itself begin a header: in AA AA 55 the second AA is kept as the
          // first byte, so the 55 then matches.
          header_have_ = 0;
          if (byte == MultiChannelHeader::kMagic0) header_[header_have_++] = byte;
        } else {
          header_[header_have_++] = byte;
          if (header_have_ == MultiChannelHeader::kSize) TakeHeader();
        }
        break;
      }
      case State::kPayload: {
        // Takes no more than the record lacks: with 6 of 10 bytes held and 9 left in the read, 4
        // are copied and the other 5 go to the next header.
        const size_t count = std::min(left, payload_length_ - payload_have_);
        std::memcpy(payload_.get() + payload_have_, bytes + position, count);
        payload_have_ += count;
        position += count;
        if (payload_have_ == payload_length_) {
          // Set before Dispatch, which gets payload_ itself: the next split record overwrites
          // those bytes.
          state_ = State::kHeader;
          Dispatch(record_id_, payload_.get(), payload_length_);
        }
        break;
      }
      case State::kSkip: {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(left, skip_left_));
        skip_left_ -= count;
        position += count;
        if (skip_left_ == 0) state_ = State::kHeader;
        break;
      }
    }
  }
}

void DataChannelRemap::TakeHeader() {
  header_have_ = 0;
  resynchronising_ = false;
  record_id_ = header_[2];
  const uint64_t payload_length = talk_base::GetLittleEndian32(header_ + 4);
  if (payload_length > kMaxPayload) {
    // Its length is still good: the record is passed over whole and the
    // next one read in step.
    LOG_TAG(LS_ERROR, "Callback") << "Jingle Domain : channel buffer overflow";
    skip_left_ = payload_length;
    state_ = State::kSkip;
    return;
  }
  payload_length_ = static_cast<size_t>(payload_length);
  payload_have_ = 0;
  // Dispatched at once, since kPayload is handled only while bytes remain in a read: an empty
  // record ending a read would otherwise wait for the next one.
  if (payload_length_ == 0) {
    Dispatch(record_id_, payload_.get(), 0);
    return;
  }
  state_ = State::kPayload;
}

void DataChannelRemap::BadHeaderByte() {
  // Stays set until a full header is taken, which limits the log to one line a run.
  if (resynchronising_) return;
  resynchronising_ = true;
  LOG_TAG(LS_ERROR, "Callback") << "Jingle Domain : channel resolve header error";
}

void DataChannelRemap::SetCallback(int sub_channel, QVJingleCallBackAdapt* adapter) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (adapter == nullptr)
    callbacks_.erase(sub_channel);
  else
    callbacks_[sub_channel] = adapter;
}

void DataChannelRemap::Dispatch(int sub_channel, const char* payload, size_t length) {
  QVJingleCallBackAdapt* adapter = nullptr;
  SubChannelBuffer* buffer = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto found = callbacks_.find(sub_channel);
    if (found != callbacks_.end()) {
      adapter = found->second;
    } else {
      // Locks mutex_ again on the same thread, which needs the mutex to be recursive.
      buffer = GetSubChannelBuffer(sub_channel);
    }
  }
  // Buffers live as long as the remap; only the map is guarded.
  if (adapter != nullptr)
    adapter->Deliver(payload, length);
  else
    buffer->OnDataRecved(payload, length);
}

void DataChannelRemap::CloseAll() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Closed buffers stay in the map, so pointers handed out earlier remain valid until the remap is
  // destroyed.
  for (auto& entry : buffers_) entry.second->Close();
}

SubChannelBuffer* DataChannelRemap::GetSubChannelBuffer(int sub_channel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::unique_ptr<SubChannelBuffer>& buffer = buffers_[sub_channel];
  if (!buffer) buffer.reset(new SubChannelBuffer);
  return buffer.get();
}

}  // namespace qvjingle
