#ifndef QVPLAYER_LANDOMAIN_QVLANCHANNELSETUP_H_
#define QVPLAYER_LANDOMAIN_QVLANCHANNELSETUP_H_

#include <memory>
#include <string>

#include "base/SocketAddress.h"
#include "QVPlayer/LanDomain/QVLanStreamHub.h"

class QVConnectCancel;

// Opens the typed streams of a LAN session, for QVLanDomain::SetupChannels
// (client) and QVLanDomain::OpenHostChannels (host) and the unicast groups.
//
// Each stream type is one TCP connection, and the host tells the types apart
// only by the order in which they arrive at its two ports. The client
// therefore connects in a fixed order, each connection established before
// the next is made, and the host hands out the types in the mirrored order:
//
//   client, peer port P+1:  4, video sub-streams 128.., 8, 16, 32, 64
//   host, video port:       4, video sub-streams 128.., 16, 8, 64, 32
//   client P+2 / host audio port: 2
//
// so the client's command-receive stream is the host's command-send stream
// and the client's data-receive stream the host's data-send stream.
class QVLanChannelSetup {
 public:
  static constexpr int kFirstRequestDelayMs = 100;
  static constexpr int kGroupGapMs = 1;
  // How long the host waits for the session's streams, all of them.
  static constexpr int kHostWaitMs = 30000;

  // Connects the streams of `mask` (QVStreamType bits) to the peer at
  // `peer_ip`, whose reception port is `reception_port`, on `hub`. Returns
  // the hub, with `*opened` the types opened (bit 1 when every requested
  // video sub-stream opened); on any failure destroys the hub with every
  // stream it opened, sets `*opened` to 0 and returns null. A failed request
  // is logged under `log_tag`, the name of the operation that set up.
  // `cancel`, when given, may end the connect under way from another
  // thread; no other is begun then, and the set-up fails.
  static QVLanStreamHub* SetupChannels(std::unique_ptr<QVLanStreamHub> hub,
                                       const std::string& peer_ip, int reception_port,
                                       unsigned mask, unsigned* opened,
                                       const char* log_tag = "SetupChannels",
                                       QVConnectCancel* cancel = nullptr);

  // Host side, on the calling thread: listens on `video_port` and, when the
  // mask asks for audio, `audio_port` (any local address), accepts only
  // connections from `peer_ip` (the peer that authenticated) and types them
  // in arrival order. Returns the hub once every expected stream arrived;
  // when `wait_ms` pass before they all did, when `cancel` (if given) cuts
  // the wait short from another thread, or when a server cannot be opened,
  // destroys the hub and returns null. `*opened` is not written.
  static QVLanStreamHub* OpenHostChannels(std::unique_ptr<QVLanStreamHub> hub, unsigned mask,
                                          int video_port, int audio_port,
                                          const std::string& peer_ip,
                                          int wait_ms = kHostWaitMs,
                                          QVConnectCancel* cancel = nullptr);

 private:
  QVLanChannelSetup(QVLanStreamHub* hub, const std::string& peer_ip, int reception_port,
                    const char* log_tag, QVConnectCancel* cancel);

  // False when any request failed.
  bool RequestAll(unsigned mask);
  // False when a request failed; the video loop's failure does not stop the
  // later types.
  bool RequestControl(unsigned mask);
  bool RequestVideo(unsigned mask);
  bool RequestCommandStreams(unsigned mask);
  bool RequestDataStreams(unsigned mask);
  bool RequestAudio(unsigned mask);
  bool Request(unsigned type, const talk_base::SocketAddress& at, bool logged);
  static void Pause(int milliseconds);

  QVLanStreamHub* const hub_;  // not owned
  const talk_base::SocketAddress video_port_address_;
  const talk_base::SocketAddress audio_port_address_;
  const char* const log_tag_;
  QVConnectCancel* const cancel_;  // not owned; null: the connects are not cut short
  unsigned opened_ = 0;
};

#endif  // QVPLAYER_LANDOMAIN_QVLANCHANNELSETUP_H_
