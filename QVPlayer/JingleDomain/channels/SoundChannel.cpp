/*
 * Turns the base channel's enabled and writable state into playout and send orders for the sound
 * media channel, from the Connect in the constructor to the Disconnect in the destructor.
 */
#include "QVPlayer/JingleDomain/channels/SoundChannel.h"

#include "base/LogMessage.h"

namespace qvjingle {

SoundChannel::SoundChannel(talk_base::Thread* worker_thread, MediaEngine* engine,
                           SoundMediaChannel* media_channel, cricket::BaseSession* session,
                           const std::string& content_name, bool rtcp)
    : BaseChannel(worker_thread, engine, media_channel, session, content_name, rtcp) {
  Connect("rtp", "rtcp");
}

SoundChannel::~SoundChannel() { Disconnect(); }

void SoundChannel::ChangeState() {
  const bool receive = enabled();
  sound_media_channel()->SetPlayout(receive);
  // Playout does not wait for a writable transport, but sending does: enabled and not yet writable
  // gives recv=1 send=0.
  const bool send = enabled() && writable();
  sound_media_channel()->SetSend(send ? SoundMediaChannel::SEND_MICROPHONE
                                      : SoundMediaChannel::SEND_NOTHING);
  // Follows SetSend, so listeners find the media channel already told to send.
  if (send) SignalReady(this);
  LOG(LS_INFO) << "Changing voice state, recv=" << receive << " send=" << send;
}

bool SoundChannel::SetLocalContent(const cricket::ContentInfo* /*content*/, int /*action*/) {
  LOG(LS_INFO) << "Setting local voice description";
  return false;
}

bool SoundChannel::SetRemoteContent(const cricket::ContentInfo* /*content*/, int /*action*/) {
  LOG(LS_INFO) << "Setting remote voice description";
  return false;
}

}  // namespace qvjingle
