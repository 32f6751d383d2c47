#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_DATACHANNELREMAP_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_DATACHANNELREMAP_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "QVPlayer/JingleDomain/channels/MultiChannelHeader.h"
#include "QVPlayer/JingleDomain/channels/QVJingleCallBackAdapt.h"

class SubChannelBuffer;

namespace qvjingle {

// Takes the multi channel's received bytes apart into data records (see
// MultiChannelHeader), whatever the reads they came in, and hands each
// payload to the adapter registered for its sub-channel or else to the
// sub-channel's buffer.
//
// A record that one read holds whole is dispatched from the read, whatever
// its length. One split across reads is kept until it is whole, up to
// kRecordLimit bytes with its header: a longer one is skipped whole with an
// error line. Bytes that do not begin a header are skipped up to the next
// 0xAA 0x55, with one error line for each such run (a header that does not
// begin with them is not taken as one: its length would be noise).
//
// Threads: Callback (and so Dispatch) on the channel's pump thread, one call
// at a time; CloseAll on the signalling thread; SetCallback and
// GetSubChannelBuffer on any thread.
class DataChannelRemap : public QVJingleCallBackAdapt {
 public:
  static constexpr size_t kRecordLimit = 32768;
  static constexpr size_t kMaxPayload = kRecordLimit - MultiChannelHeader::kSize;

  DataChannelRemap();
  ~DataChannelRemap() override;  // closes and frees the buffers

  // Parses `data` and `length`.
  void Callback() override;

  // The adapter for one sub-channel (not owned); null hands it back to its
  // buffer.
  void SetCallback(int sub_channel, QVJingleCallBackAdapt* adapter);
  void Dispatch(int sub_channel, const char* payload, size_t length);
  void CloseAll();
  // The sub-channel's buffer, made on first use.
  SubChannelBuffer* GetSubChannelBuffer(int sub_channel);

 private:
  enum class State { kHeader, kPayload, kSkip };

  void Consume(const uint8_t* data, size_t length);
  void TakeHeader();
  void BadHeaderByte();

  // Pump thread only.
  State state_ = State::kHeader;
  uint8_t header_[MultiChannelHeader::kSize] = {};
  size_t header_have_ = 0;
  int record_id_ = 0;
  size_t payload_length_ = 0;
  size_t payload_have_ = 0;
  uint64_t skip_left_ = 0;
  bool resynchronising_ = false;
  std::unique_ptr<char[]> payload_;

  std::recursive_mutex mutex_;  // guards the two maps
  std::map<int, QVJingleCallBackAdapt*> callbacks_;
  std::map<int, std::unique_ptr<SubChannelBuffer>> buffers_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_DATACHANNELREMAP_H_
