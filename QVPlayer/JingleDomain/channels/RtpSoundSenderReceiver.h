#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_RTPSOUNDSENDERRECEIVER_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_RTPSOUNDSENDERRECEIVER_H_

#include <atomic>
#include <cstdint>
#include <thread>

#include "QVPlayer/JingleDomain/channels/LoopbackUdpSocket.h"

namespace qvjingle {

class MediaChannel;

// The relay of a sending RTP channel: its own thread reads the datagrams
// that the channel's RTP session sends to this loopback socket and hands
// each to the channel's network interface, which puts it on the RTP
// transport channel. The socket is bound when the relay is made; Start
// connects it to the session's port (so only that port's datagrams come
// in), drops whatever came before, and only then starts the thread.
//
// Threads: made and destroyed by the channel's owner; the relay thread
// sits in poll() on the socket and a wake-up descriptor, so Stop (from the
// destructor) wakes it at once and then joins it. The relay thread waits
// for nobody above it: the interface posts to the worker.
class RtpSoundSenderReceiver {
 public:
  static constexpr size_t kMaxDatagram = 2048;

  explicit RtpSoundSenderReceiver(MediaChannel* channel);
  ~RtpSoundSenderReceiver();
  RtpSoundSenderReceiver(const RtpSoundSenderReceiver&) = delete;
  RtpSoundSenderReceiver& operator=(const RtpSoundSenderReceiver&) = delete;

  bool bound() const { return socket_.ok(); }
  bool running() const { return thread_.joinable(); }
  // Where the RTP session is to send.
  uint16_t port() const { return socket_.port(); }
  // Relays what comes from 127.0.0.1:`source_port` from now on; false when
  // the socket cannot be paired or the thread cannot start. Once only.
  bool Start(uint16_t source_port);
  void Stop();

  // Datagrams handed on; read on other threads.
  uint64_t relayed() const { return relayed_.load(); }

 private:
  void Run();
  void OnReadEvent();

  MediaChannel* const channel_;
  LoopbackUdpSocket socket_;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> relayed_{0};
  std::thread thread_;
};

// The video channel's relay is the same.
using RtpVideoSenderReceiver = RtpSoundSenderReceiver;

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_RTPSOUNDSENDERRECEIVER_H_
