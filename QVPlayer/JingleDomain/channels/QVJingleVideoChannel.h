#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEVIDEOCHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEVIDEOCHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "QVPlayer/JingleDomain/channels/LoopbackUdpSocket.h"
#include "QVPlayer/JingleDomain/channels/VideoFragmenter.h"
#include "QVPlayer/JingleDomain/channels/VideoFrameSlots.h"
#include "QVPlayer/JingleDomain/channels/VideoMediaChannel.h"

namespace qvjingle {

class ORtpReceiverThread;

// The video of an internet session: the media channel behind a video or
// pvideo content's VideoChannel and the QVStream of stream type 128. RTP
// with payload type 0 runs through the RTP library, joined to the transport
// by a loopback UDP hop whose ends are connected to each other (as the
// sound channel's):
// - sending: a write is one frame; it is cut into fragments that end with
//   the 20-byte trailer and go out as RTP payloads, all with the frame's
//   time stamp; the relay thread hands the datagrams to the interface;
// - receiving: packets from the transport go through the hop to the
//   receiver thread's session, whose payloads are reassembled into frame
//   slots; a read gives the next whole frame as a VideoFrameDescriptor.
//
// Threads: writes from the writer's thread, reads from one reader's thread,
// OnPacketReceived from the channel manager's worker, OnRtpPayload from the
// receiver thread; the relay runs its own. Close (any thread) wakes a
// waiting reader and the receiver thread; the destructor stops the threads
// after that.
class QVJingleVideoChannel : public VideoMediaChannel {
 public:
  static constexpr int kPayloadType = 0;
  static constexpr uint32_t kTimeStampStep = 8;
  static constexpr size_t kMaxDatagram = 2048;
  // How long a read waits for a frame.
  static constexpr std::chrono::milliseconds kReadWait{1000};

  // `slot_size`: the longest frame a receiving channel takes.
  explicit QVJingleVideoChannel(bool sender, size_t slot_size = VideoFrameSlots::kSlotSize);
  ~QVJingleVideoChannel() override;

  uint64_t incomplete_frames() const { return slots_ ? slots_->incomplete_frames() : 0; }

  // QVStream. A read takes a buffer of at least sizeof(VideoFrameDescriptor).
  void Close() override;
  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) override;
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int seconds) override;
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int maxTries) override;
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                   int* error) override;

  // QVJingleBaseChannel: one whole frame out (its length when every
  // fragment went, 0 when the channel does not send, -1 on failure); one
  // frame in (its length, 0 when none came in time, -1 when the channel
  // cannot receive), its descriptor written to `buffer`.
  int SendData(const char* data, size_t length) override;
  int ReceiveData(char* buffer, size_t length) override;

  // MediaChannel and VideoMediaChannel.
  void OnPacketReceived(const char* data, size_t length) override;
  void OnRtpPayload(const char* data, size_t length) override;
  bool SetRender(bool render) override;
  bool SetSend(bool send) override;

  // The next whole frame: its length, or 0 when none came within `wait`.
  int ReadFrame(VideoFrameDescriptor* frame, std::chrono::milliseconds wait = kReadWait);

 private:
  talk_base::StreamResult WriteFrame(const void* data, size_t length, size_t* written, int* error);
  talk_base::StreamResult ReadOneFrame(void* buffer, size_t length, size_t* read, int* error);

  std::mutex send_mutex_;  // sending through the session, the fragmenter and the time stamp
  uint32_t time_stamp_ = 0;
  VideoFragmenter fragmenter_;

  std::unique_ptr<VideoFrameSlots> slots_;
  std::unique_ptr<LoopbackUdpSocket> loopback_;
  std::unique_ptr<ORtpReceiverThread> receiver_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLEVIDEOCHANNEL_H_
