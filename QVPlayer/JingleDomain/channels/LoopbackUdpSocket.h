#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_LOOPBACKUDPSOCKET_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_LOOPBACKUDPSOCKET_H_

#include <cstddef>
#include <cstdint>

namespace qvjingle {

// A UDP socket on 127.0.0.1 with a port the kernel picks: one end of the
// loopback hop between the RTP library and a channel's transport. Once
// connected to the other end's port it sends only there and the kernel
// lets in datagrams from there alone, so no other process on the host can
// feed the hop.
//
// Threads: Send and Receive may run on different threads; the socket is
// made and destroyed by its owner while neither runs.
class LoopbackUdpSocket {
 public:
  LoopbackUdpSocket();
  ~LoopbackUdpSocket();
  LoopbackUdpSocket(const LoopbackUdpSocket&) = delete;
  LoopbackUdpSocket& operator=(const LoopbackUdpSocket&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  uint16_t port() const { return port_; }

  // Asks the kernel for a receive buffer of `bytes` (a burst of a large
  // frame's fragments must not overflow it); false when refused.
  bool SetReceiveBuffer(int bytes);
  // Pairs the socket with 127.0.0.1:`port`, and drops what others sent
  // before.
  bool ConnectTo(uint16_t port);
  // The bytes sent, or -1.
  int Send(const void* data, size_t length);
  // One datagram of at most `capacity` bytes: its length, 0 for an empty
  // one, -1 when none could be read, or -2 for one longer than `capacity`
  // (dropped). Does not block.
  int Receive(void* buffer, size_t capacity);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_LOOPBACKUDPSOCKET_H_
