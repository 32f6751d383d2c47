#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_MEDIACHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_MEDIACHANNEL_H_

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "QVPlayer/JingleDomain/channels/QVJingleBaseChannel.h"

struct _RtpSession;

namespace qvjingle {

class RtpSoundSenderReceiver;

// The base of the RTP channels: the media side of a sound or video channel
// (BaseChannel), which gives it a network interface to send packets
// through and hands it the packets that arrive.
//
// Threads: SetInterface and OnPacketReceived run on the channel manager's
// worker thread; SendThroughInterface may be called from the channel's own
// relay thread. The interface is used and replaced under a lock, so once
// SetInterface(nullptr) returns nobody is inside the old interface.
//
// As a QVStream, a media channel is open until it is closed, and the plain
// Read and Write are refused (the time-out variants carry the frames).
// A sending channel has a relay and a send-only RTP session that sends to
// it; each channel ends its relay and session in its own destructor
// (CloseRtp), while the members they use are still whole.
class MediaChannel : public QVJingleBaseChannel {
 public:
  // Where a media channel's packets go: the BaseChannel that binds it to the
  // session's transport channels.
  class NetworkInterface {
   public:
    virtual ~NetworkInterface() = default;
    // The packet's length when it was taken, else -1.
    virtual int SendPacket(const char* data, size_t length) = 0;
    virtual int SendRtcp(const char* data, size_t length) = 0;
    // Selector 0: the RTP transport channel, 1: the RTCP one.
    virtual int SetOption(int selector, int option, int value) = 0;
  };

  MediaChannel();
  explicit MediaChannel(bool sender);
  ~MediaChannel() override;

  bool sender() const { return sender_; }
  // Whether the RTP session and the hop were set up.
  bool ok() const { return ok_; }
  // The relay's port, where the send-only session sends (sending channels).
  int relay_port() const;

  // QVStream.
  talk_base::StreamState GetState() const override;
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override;
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override;

  virtual void SetInterface(NetworkInterface* network_interface) {
    std::lock_guard<std::mutex> lock(interface_mutex_);
    network_interface_ = network_interface;
  }
  // One RTP packet from the peer (at most 2048 bytes).
  virtual void OnPacketReceived(const char* data, size_t length) = 0;
  virtual void OnRtcpReceived(const char* /*data*/, size_t /*length*/) {}
  // One RTP payload that the channel's own RTP session received.
  virtual void OnRtpPayload(const char* data, size_t length) = 0;

  // Sends through the network interface; -1 when there is none.
  int SendThroughInterface(const char* data, size_t length) {
    std::lock_guard<std::mutex> lock(interface_mutex_);
    return network_interface_ ? network_interface_->SendPacket(data, length) : -1;
  }
  bool has_interface() {
    std::lock_guard<std::mutex> lock(interface_mutex_);
    return network_interface_ != nullptr;
  }

 protected:
  // Sending channels: starts the RTP library, binds the relay and opens the
  // send-only session towards it with `payload_type`; the writer never
  // waits in the session. Sets ok() when the relay runs.
  void SetUpSending(int payload_type);
  // Stops the relay (sending channels), then destroys the RTP session.
  void CloseRtp();

  // Fixed at construction but for a sound channel, which may turn once
  // (QVJingleSoundChannel::SetSender).
  std::atomic<bool> sender_{false};
  std::atomic<bool> ok_{false};
  std::atomic<bool> sending_{false};
  std::atomic<bool> closed_{false};
  _RtpSession* session_ = nullptr;
  std::unique_ptr<RtpSoundSenderReceiver> relay_;

 private:
  std::mutex interface_mutex_;
  NetworkInterface* network_interface_ = nullptr;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_MEDIACHANNEL_H_
