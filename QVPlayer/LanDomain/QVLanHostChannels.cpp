/*
 * Collects the streams that a peer opens to the host during one set-up and labels each by its port
 * and its turn there. StartServers comes first; AwaitStreams then pumps the hub's socket manager,
 * and OnStreamAccepted takes the next type from the port's list until both lists are used up. The
 * hub leaves the object or is destroyed at the end of AwaitStreams, so an object serves a single
 * set-up.
 */
#include "QVPlayer/LanDomain/QVLanHostChannels.h"

#include <chrono>
#include <utility>

#include "base/LogMessage.h"
#include "common/QVSocket/QVSocketManager.h"
#include "QVPlayer/LanDomain/QVLanStream.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVStreamType.h"

QVLanHostChannels::QVLanHostChannels(std::unique_ptr<QVLanStreamHub> hub, unsigned mask,
                                     int video_port, int audio_port, const std::string& peer_ip)
    : hub_(std::move(hub)),
      mask_(mask),
      video_port_(video_port),
      audio_port_(audio_port),
      video_address_(0u, video_port),
      audio_address_(0u, audio_port),
      video_types_(VideoPortTypes(mask)),
      audio_types_(AudioPortTypes(mask)) {
  // Set before a server can open, so that the hub knows the accepted peer before the first
  // connection comes in.
  hub_->SetAcceptedPeer(peer_ip);
  hub_->SignalStreamAccepted.connect(this, &QVLanHostChannels::OnStreamAccepted);
}

QVLanHostChannels::~QVLanHostChannels() {
  // AwaitStreams leaves hub_ empty on success and on failure alike, so this closes the servers
  // only when it never ran.
  if (hub_) StopServers();
}

// Position in this list is all that tells one connection from another, so the order must match the
// one in which the peer connects. With control, video and data send in the mask and a sub-stream
// count of 2, the result is control, sub-stream 0, sub-stream 1, data send.
std::vector<unsigned> QVLanHostChannels::VideoPortTypes(unsigned mask) {
  std::vector<unsigned> types;
  if (mask & QVStreamType_Control) types.push_back(QVStreamType_Control);
  if (mask & QVStreamType_Video) {
    const int count = QVVideoSubStreamCount(mask);
    for (int index = 0; index < count; ++index) types.push_back(QVVideoSubStreamType(index));
  }
  // Mirrors the client's order: its receive streams are our send streams.
  if (mask & QVStreamType_CommandSend) types.push_back(QVStreamType_CommandSend);
  if (mask & QVStreamType_CommandReceive) types.push_back(QVStreamType_CommandReceive);
  if (mask & QVStreamType_DataSend) types.push_back(QVStreamType_DataSend);
  if (mask & QVStreamType_DataReceive) types.push_back(QVStreamType_DataReceive);
  return types;
}

std::vector<unsigned> QVLanHostChannels::AudioPortTypes(unsigned mask) {
  if (mask & QVStreamType_Audio) return {QVStreamType_Audio};
  return {};
}

bool QVLanHostChannels::StartServers() {
  // If the audio server fails to open, the video server stays open until AwaitStreams or the
  // destructor stops it.
  servers_started_ = hub_->StartHostServer(video_address_) &&
                     (!(mask_ & QVStreamType_Audio) || hub_->StartHostServer(audio_address_));
  return servers_started_;
}

void QVLanHostChannels::StopServers() {
  hub_->StopHostServer(video_address_);
  if (mask_ & QVStreamType_Audio) hub_->StopHostServer(audio_address_);
}

std::unique_ptr<QVLanStreamHub> QVLanHostChannels::AwaitStreams(int wait_ms, QVConnectCancel* cancel) {
  QVSocketManager* manager = hub_->manager();
  if (cancel && !cancel->Attach([this, manager] {
        cancelled_.store(true);
        manager->WakeUp();
      })) {
    // Attach refuses when the cancel came earlier; setting the flag here keeps the loop below from
    // starting.
    cancelled_.store(true);
  }
  // One deadline for the whole set-up: a peer that opens its streams one by
  // one, slowly, holds this thread no longer than one that opens none.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  waiting_ = !Complete();
  while (servers_started_ && waiting_ && !cancelled_.load()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions: with 0.6 ms left the count is 0 and the wait ends.
    if (left.count() <= 0) break;
    // Each accepted stream and a cancel wake the wait; a failed wait ends
    // the set-up.
    if (manager->WaitUntilWoken(static_cast<int>(left.count()), true) == QVSocketManager::kWaitFailed)
      break;
  }
  // The callback holds this object and the manager, so it must be detached before the hub is moved
  // out or destroyed.
  if (cancel) cancel->Detach();
  if (cancelled_.load() && !Complete()) {
    LOG_TAG(LS_INFO, "OpenHostChannels") << "the wait for the peer's streams is cut short";
  }
  StopServers();
  hub_->SignalStreamAccepted.disconnect(this);
  if (Complete()) return std::move(hub_);
  LOG(LS_ERROR) << "Error - Channel setup not completed!!!";
  hub_.reset();
  return nullptr;
}

void QVLanHostChannels::OnStreamAccepted(QVStream* stream, unsigned* type) {
  auto* lan_stream = dynamic_cast<QVLanStream*>(stream);
  // A stream of another class gets -1, which is no port number, so its *type stays as the hub
  // passed it.
  const int port = lan_stream ? lan_stream->GetLocalAddress().port() : -1;
  if (port == video_port_) {
    *type = video_types_.TakeNext();
    if (*type) LOG_TAG(LS_INFO, "AcceptVTypeChannel") << "Accept stream - type : " << *type;
  } else if (port == audio_port_) {
    *type = audio_types_.TakeNext();
    if (*type) LOG_TAG(LS_INFO, "AcceptATypeChannel") << "Accept stream - type : " << *type;
  }
  waiting_ = !Complete();
  hub_->manager()->WakeUp();
}
