// The "rvideo" stream's frame headers come from the peer. The reader's view
// of the stream is driven here by the input itself, served in pieces of the
// sizes its first bytes choose, read in reads of the sizes the next bytes
// choose; no header may make the reader hand out more than a frame holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "QVPlayer/JingleDomain/channels/QVJingleRVideoChannel.h"
#include "base/ByteOrder.h"
#include "base/LogMessage.h"

namespace {

// An RVideo channel whose received bytes are the input's, without a
// connection or threads.
class ScriptedRVideoChannel : public qvjingle::QVJingleRVideoChannel {
 public:
  ScriptedRVideoChannel(const uint8_t* data, size_t size, uint8_t piece)
      : QVJingleRVideoChannel("rvideo", 1, nullptr, false), data_(data), size_(size), piece_(piece) {}
  ~ScriptedRVideoChannel() override { Shutdown(); }

  int ReceiveData(char* buffer, size_t length) override {
    const size_t count = std::min({length, size_ - at_, static_cast<size_t>(piece_) + 1});
    std::memcpy(buffer, data_ + at_, count);
    at_ += count;
    return static_cast<int>(count);
  }

 private:
  const uint8_t* const data_;
  const size_t size_;
  const uint8_t piece_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  talk_base::LogMessage::LogToDebug(talk_base::NO_LOGGING);
  if (size < 3) return 0;
  qvjingle::RVideoFrameHeader header;
  if (size >= qvjingle::RVideoFrameHeader::kSize &&
      qvjingle::RVideoFrameHeader::Parse(data, &header) &&
      header.payload_length > qvjingle::RVideoFrameHeader::kMaxPayload)
    __builtin_trap();

  ScriptedRVideoChannel channel(data + 2, size - 2, data[0]);
  const size_t read_size = 1 + data[1] % 64;
  std::vector<char> buffer(read_size);
  // The view: an 8-byte media header whose first word is the payload length,
  // then that many bytes; checked as it comes out.
  uint64_t view_position = 0;
  uint64_t payload_left = 0;
  uint8_t media_header[8] = {};
  for (int reads = 0; reads < 100000; ++reads) {
    size_t read = 0;
    int error = 0;
    const talk_base::StreamResult result =
        channel.ReadAll(buffer.data(), buffer.size(), &read, &error, 0);
    if (read > buffer.size()) __builtin_trap();
    for (size_t i = 0; i < read; ++i) {
      if (payload_left > 0) {
        --payload_left;
        continue;
      }
      media_header[view_position++] = static_cast<uint8_t>(buffer[i]);
      if (view_position == 8) {
        payload_left = talk_base::GetLittleEndian32(media_header);
        if (payload_left > qvjingle::RVideoFrameHeader::kMaxPayload ||
            talk_base::GetLittleEndian32(media_header + 4) != 0)
          __builtin_trap();
        view_position = 0;
      }
    }
    if (result != talk_base::SR_SUCCESS) break;
  }
  return 0;
}
