/*
 * Turns the base channel's state into the render and send flags of the video media channel,
 * telling listeners in between.
 */
#include "QVPlayer/JingleDomain/channels/VideoChannel.h"

#include "base/LogMessage.h"

namespace qvjingle {

VideoChannel::VideoChannel(talk_base::Thread* worker_thread, MediaEngine* engine,
                           VideoMediaChannel* media_channel, cricket::BaseSession* session,
                           const std::string& content_name, bool rtcp,
                           SoundChannel* sound_channel)
    : BaseChannel(worker_thread, engine, media_channel, session, content_name, rtcp),
      sound_channel_(sound_channel) {
  Connect("video_rtp", "video_rtcp");
}

// Disconnects while the object is still a VideoChannel, so a virtual call made from here still
// reaches this class's overrides.
VideoChannel::~VideoChannel() { Disconnect(); }

void VideoChannel::ChangeState() {
  const bool receive = enabled();
  video_media_channel()->SetRender(receive);
  SignalStateChanged(this);
  // enabled() is read anew after the listeners ran, so the send flag follows the state they left
  // behind.
  const bool send = enabled() && writable();
  video_media_channel()->SetSend(send);
  LOG(LS_INFO) << "Changing video state, recv=" << receive << " send=" << send;
}

bool VideoChannel::SetLocalContent(const cricket::ContentInfo* /*content*/, int /*action*/) {
  LOG(LS_INFO) << "Setting local video description";
  return false;
}

bool VideoChannel::SetRemoteContent(const cricket::ContentInfo* /*content*/, int /*action*/) {
  LOG(LS_INFO) << "Setting remote video description";
  return false;
}

}  // namespace qvjingle
