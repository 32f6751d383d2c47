#ifndef QVPLAYER_JINGLEDOMAIN_MEDIACHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_MEDIACHANNEL_H_

#include <cstddef>
#include <mutex>

#include "QVPlayer/JingleDomain/QVJingleBaseChannel.h"

namespace qvjingle {

// The base of the RTP channels: the media side of a sound or video channel
// (BaseChannel), which gives it a network interface to send packets
// through and hands it the packets that arrive.
//
// Threads: SetInterface and OnPacketReceived run on the channel manager's
// worker thread; SendThroughInterface may be called from the channel's own
// relay thread. The interface is used and replaced under a lock, so once
// SetInterface(nullptr) returns nobody is inside the old interface.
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

  MediaChannel() = default;
  ~MediaChannel() override = default;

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

 private:
  std::mutex interface_mutex_;
  NetworkInterface* network_interface_ = nullptr;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_MEDIACHANNEL_H_
