/*
 * Sets up the typed connections of a session from either end. The client side pauses, then
 * RequestAll walks the stream groups in the fixed order and each goes through Request, which
 * connects one stream on the hub and records its type in opened_. The host side hands the hub to
 * QVLanHostChannels, starts its servers and waits for the streams. In both directions the hub
 * stays in a unique_ptr until success, so an early return destroys it.
 */
#include "QVPlayer/LanDomain/QVLanChannelSetup.h"

#include <chrono>
#include <thread>
#include <utility>

#include "base/LogMessage.h"
#include "QVPlayer/LanDomain/QVLanHostChannels.h"
#include "QVPlayer/QVStreamType.h"

// The peer's ports follow from its reception port: with 9000, audio goes to 9002 and the other
// types to 9001.
QVLanChannelSetup::QVLanChannelSetup(QVLanStreamHub* hub, const std::string& peer_ip,
                                     int reception_port, const char* log_tag,
                                     QVConnectCancel* cancel)
    : hub_(hub),
      video_port_address_(peer_ip, reception_port + 1),
      audio_port_address_(peer_ip, reception_port + 2),
      log_tag_(log_tag),
      cancel_(cancel) {}

QVLanStreamHub* QVLanChannelSetup::SetupChannels(std::unique_ptr<QVLanStreamHub> hub,
                                                 const std::string& peer_ip, int reception_port,
                                                 unsigned mask, unsigned* opened,
                                                 const char* log_tag, QVConnectCancel* cancel) {
  // Cleared first, so a failure below leaves 0 and not a partial set of types.
  if (opened) *opened = 0;
  // Gives the host time to open its servers after answering the
  // authentication.
  Pause(kFirstRequestDelayMs);
  QVLanChannelSetup setup(hub.get(), peer_ip, reception_port, log_tag, cancel);
  if (!setup.RequestAll(mask)) return nullptr;  // the hub takes its streams along
  if (opened) *opened = setup.opened_;
  return hub.release();
}

QVLanStreamHub* QVLanChannelSetup::OpenHostChannels(std::unique_ptr<QVLanStreamHub> hub,
                                                    unsigned mask, int video_port, int audio_port,
                                                    const std::string& peer_ip, int wait_ms,
                                                    QVConnectCancel* cancel) {
  // The servers must be listening before the wait starts; on failure release() on the empty
  // pointer gives null.
  QVLanHostChannels host(std::move(hub), mask, video_port, audio_port, peer_ip);
  host.StartServers();
  return host.AwaitStreams(wait_ms, cancel).release();
}

void QVLanChannelSetup::Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool QVLanChannelSetup::RequestAll(unsigned mask) {
  if (!RequestControl(mask)) return false;
  // A failed video sub-stream still lets the later types be requested.
  const bool video_ok = RequestVideo(mask);
  // The short gaps space the groups so that the host accepts them in order.
  Pause(kGroupGapMs);
  if (!RequestCommandStreams(mask)) return false;
  Pause(kGroupGapMs);
  if (!RequestDataStreams(mask)) return false;
  Pause(kGroupGapMs);
  // After a failed video request the audio is still tried, but the result is false and the caller
  // drops the hub. With mask 6 (control 4, audio 2) the other groups pass without a request and
  // opened_ ends as 6.
  return RequestAudio(mask) && video_ok;
}

bool QVLanChannelSetup::RequestControl(unsigned mask) {
  // A type missing from the mask counts as success, so it does not stop the groups after it.
  return !(mask & QVStreamType_Control) ||
         Request(QVStreamType_Control, video_port_address_, false);
}

bool QVLanChannelSetup::RequestVideo(unsigned mask) {
  if (!(mask & QVStreamType_Video)) return true;
  const int count = QVVideoSubStreamCount(mask);
  // The first failure ends the loop: with three sub-streams and a failure at index 1, index 2 is
  // not requested and the video bit stays unset.
  for (int index = 0; index < count; ++index) {
    if (!Request(QVVideoSubStreamType(index), video_port_address_, true)) return false;
  }
  // The video bit alone asks for no stream and reports none.
  if (count > 0) opened_ |= QVStreamType_Video;
  return true;
}

bool QVLanChannelSetup::RequestCommandStreams(unsigned mask) {
  // Receive goes before send, and a failed receive skips the send; swapping them would make the
  // host give the two connections the wrong types.
  return (!(mask & QVStreamType_CommandReceive) ||
          Request(QVStreamType_CommandReceive, video_port_address_, true)) &&
         (!(mask & QVStreamType_CommandSend) ||
          Request(QVStreamType_CommandSend, video_port_address_, true));
}

bool QVLanChannelSetup::RequestDataStreams(unsigned mask) {
  return (!(mask & QVStreamType_DataReceive) ||
          Request(QVStreamType_DataReceive, video_port_address_, false)) &&
         (!(mask & QVStreamType_DataSend) ||
          Request(QVStreamType_DataSend, video_port_address_, false));
}

bool QVLanChannelSetup::RequestAudio(unsigned mask) {
  return !(mask & QVStreamType_Audio) || Request(QVStreamType_Audio, audio_port_address_, true);
}

bool QVLanChannelSetup::Request(unsigned type, const talk_base::SocketAddress& at, bool logged) {
  if (logged) LOG(LS_INFO) << "Request stream - type : " << type;
  int error = 0;
  if (!hub_->RequestConnectedStream(type, at, &error, cancel_)) {
    LOG_TAG(LS_ERROR, log_tag_) << "RequestConnectedStream with error: " << error;
    return false;
  }
  // Recorded after the connect succeeded, so opened_ holds no type whose request failed.
  opened_ |= type;
  return true;
}
