#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLESOUNDCHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLESOUNDCHANNEL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "QVPlayer/JingleDomain/channels/LoopbackUdpSocket.h"
#include "QVPlayer/JingleDomain/channels/SoundBundleReader.h"
#include "QVPlayer/JingleDomain/channels/SoundBundleWriter.h"
#include "QVPlayer/JingleDomain/channels/SoundMediaChannel.h"

struct _SessionSet;

namespace qvjingle {

// The sound of an internet session: the media channel behind the audio
// content's SoundChannel and the QVStream of stream type 2. Frames travel
// two to an RTP packet (payload type 0) through the RTP library, which is
// joined to the session's transport by a loopback UDP hop on ports the
// kernel picks:
// - sending: the send-only RTP session sends to the relay's socket, whose
//   thread hands each datagram to the network interface;
// - receiving: packets from the transport are sent from a loopback socket
//   of ours to the receive-only RTP session, which the reader reads.
// Each end of the hop is connected to the other, so nothing else on the
// host can feed it, and RTCP is off (nobody relays it).
//
// A write is one frame as the streaming gate gives it (its 8-byte header,
// length word first, then the payload); a read alternates an 8-byte header
// read and a payload read, as from a LAN stream.
//
// Which way it carries the sound is fixed when it is made (the hub's sender
// flag), until SetSender turns it: who produces the media is known only
// once the authentication has agreed the feature, after the call's
// channels were made.
//
// Threads: writes come from the streaming gate's thread, reads from one
// consumer's thread, OnPacketReceived from the channel manager's worker,
// and the relay runs its own thread. Writes are serialised among
// themselves and reads among themselves; SetSender waits for both, and
// for a packet being handed on. Close (any thread) flushes a
// frame that waits for its pair and ends reading; the destructor waits for
// a read in progress, whose wait for the RTP scheduler's report is bounded
// (RtpLibrary::kReportWaitUs).
class QVJingleSoundChannel : public SoundMediaChannel {
 public:
  static constexpr size_t kSendBundleSize = 1500;
  static constexpr size_t kReceiveBundleSize = 2048;
  static constexpr size_t kFrameHeaderSize = 8;
  static constexpr uint32_t kTimeStampStep = 50;
  static constexpr int kPayloadType = 0;

  explicit QVJingleSoundChannel(bool sender);
  ~QVJingleSoundChannel() override;

  // The receive-only RTP session's port (receiving channels), for tests.
  int receive_port() const;

  // Turns the channel to send (true) or to receive: the parts of the other
  // direction go and this one's are made; a frame held for its pair is
  // dropped. ok() afterwards. Any thread but the channel's own (the relay,
  // the worker inside OnPacketReceived).
  bool SetSender(bool sender);

  // QVStream.
  void Close() override;
  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) override;
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int seconds) override;
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int maxTries) override;
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                   int* error) override;

  // QVJingleBaseChannel.
  int SendData(const char* data, size_t length) override;
  int ReceiveData(char* buffer, size_t length) override;

  // MediaChannel and SoundMediaChannel.
  void OnPacketReceived(const char* data, size_t length) override;
  void OnRtpPayload(const char* data, size_t length) override;
  bool SetPlayout(bool playout) override;
  bool SetSend(int mode) override;

  // One RTP packet: its payload length when sent, 0 when the channel does
  // not send (not a sender, or not sending yet), -1 when it failed.
  int SendFrame(const char* data, size_t length, bool new_frame);
  // One RTP payload into `buffer`: its length, 0 when none came by the
  // scheduler's report (or the report did not come within its bound), -1
  // when the channel cannot receive.
  int ReadFrame(char* buffer, size_t capacity);

 private:
  talk_base::StreamResult BundleFrame(const void* data, size_t length, size_t* written, int* error);
  talk_base::StreamResult SendBundle(int* error);
  talk_base::StreamResult ReadHeader(void* buffer, size_t* read, int* error);
  talk_base::StreamResult ReadPayload(void* buffer, size_t length, size_t* read);
  void SetUpReceiver();
  // The receiving side's parts; under every lock but the read lock's
  // holder, or in the destructor.
  void TearDownReceiver();

  _SessionSet* session_set_ = nullptr;

  std::mutex write_mutex_;  // the bundle
  std::mutex send_mutex_;   // the send-only session and its time stamp
  uint32_t send_time_stamp_ = 0;
  SoundBundleWriter bundle_out_{kSendBundleSize};

  std::mutex read_mutex_;  // the bundle read and the receive time stamp
  uint32_t receive_time_stamp_ = 0;
  SoundBundleReader bundle_in_{kReceiveBundleSize};
  const uint8_t* frame_payload_ = nullptr;  // the frame whose header was read
  uint32_t frame_length_ = 0;
  bool payload_pending_ = false;
  std::mutex receive_mutex_;  // the hop's sending socket, for OnPacketReceived
  std::unique_ptr<LoopbackUdpSocket> loopback_;
  std::unique_ptr<LoopbackUdpSocket> session_socket_;
  std::unique_ptr<LoopbackUdpSocket> session_rtcp_socket_;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_QVJINGLESOUNDCHANNEL_H_
