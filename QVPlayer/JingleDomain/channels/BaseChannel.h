#ifndef QVPLAYER_JINGLEDOMAIN_CHANNELS_BASECHANNEL_H_
#define QVPLAYER_JINGLEDOMAIN_CHANNELS_BASECHANNEL_H_

#include <atomic>
#include <cstddef>
#include <string>

#include "QVPlayer/JingleDomain/channels/MediaChannel.h"
#include "QVPlayer/JingleDomain/session/BaseSession.h"
#include "base/MessageHandler.h"
#include "base/sigslot.h"

namespace talk_base {
class Thread;
}

namespace cricket {
struct ContentInfo;
class SessionDescription;
class TransportChannel;
}  // namespace cricket

namespace qvjingle {

class MediaEngine;

// Binds a media channel (an RTP channel) to a session's RTP and, when asked
// for, RTCP transport channels: packets the media channel sends go out on
// them, packets that arrive on them go to the media channel, and the
// channel's send and receive state follows its enabled flag and the
// transport channels' writability.
//
// Threads: made and destroyed on the worker thread (by the ChannelManager);
// the transport channels' signals and every state change run there.
// Enable may be called on any thread and Sends to the worker. SendPacket
// may be called from the media channel's relay thread: off the worker the
// packet is copied and posted there. The session's state signal arrives on
// the signalling thread and is posted to the worker.
class BaseChannel : public talk_base::MessageHandler,
                    public sigslot::has_slots<>,
                    public MediaChannel::NetworkInterface {
 public:
  // Largest RTP or RTCP packet carried either way.
  static constexpr size_t kMaxPacketSize = 2048;

  BaseChannel(talk_base::Thread* worker_thread, MediaEngine* engine, MediaChannel* media_channel,
              cricket::BaseSession* session, const std::string& content_name, bool rtcp);
  ~BaseChannel() override;

  void OnMessage(talk_base::Message* message) override;
  MediaChannel* media_channel() const { return media_channel_; }

  // Any thread; returns once the worker has handled it.
  void Enable(bool enable);

  int SendPacket(const char* data, size_t length) override;
  int SendRtcp(const char* data, size_t length) override;
  int SetOption(int selector, int option, int value) override;

  bool enabled() const { return enabled_.load(); }
  bool writable() const { return writable_.load(); }
  const std::string& content_name() const { return content_name_; }
  cricket::TransportChannel* rtp_transport_channel() const { return rtp_transport_; }
  cricket::TransportChannel* rtcp_transport_channel() const { return rtcp_transport_; }

 protected:
  // The subclass's constructor calls this: creates the transport channels
  // named `rtp_name` and `rtcp_name` and takes up the session's state.
  void Connect(const std::string& rtp_name, const std::string& rtcp_name);
  // The subclass's destructor calls this while it is still whole.
  void Disconnect();

  virtual void ChangeState() = 0;
  // The content of a description that this channel serves: the one named
  // after the channel's content.
  const cricket::ContentInfo* GetFirstContent(const cricket::SessionDescription* d) const;
  // Offer or answer of a description; only logged.
  virtual bool SetLocalContent(const cricket::ContentInfo* content, int action) = 0;
  virtual bool SetRemoteContent(const cricket::ContentInfo* content, int action) = 0;

  talk_base::Thread* worker_thread() const { return worker_thread_; }
  MediaEngine* engine() const { return engine_; }
  cricket::BaseSession* session() const { return session_; }

 private:
  enum MessageId {
    MSG_ENABLE = 1,
    MSG_DISABLE = 2,
    MSG_SETREMOTECONTENT = 5,
    MSG_SETLOCALCONTENT = 6,
    MSG_SENDPACKET = 7,
  };
  enum ContentAction { CA_OFFER = 0, CA_ANSWER = 1 };

  void OnSessionState(cricket::BaseSession* session, cricket::BaseSession::State state);
  void OnWritableState(cricket::TransportChannel* channel);
  void OnReadPacket(cricket::TransportChannel* channel, const char* data, size_t length);
  void SetEnabled(bool enable);
  void SetRtcpTransport(cricket::TransportChannel* channel);
  int SendOnTransport(bool rtcp, const char* data, size_t length);

  talk_base::Thread* const worker_thread_;
  MediaEngine* const engine_;
  MediaChannel* const media_channel_;
  cricket::BaseSession* const session_;
  const std::string content_name_;
  const bool rtcp_;
  std::string rtp_name_;
  std::string rtcp_name_;
  cricket::TransportChannel* rtp_transport_ = nullptr;
  cricket::TransportChannel* rtcp_transport_ = nullptr;
  // Changed on the worker thread only; read by SendPacket on the relay.
  std::atomic<bool> enabled_{false};
  std::atomic<bool> writable_{false};
  bool connected_ = false;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_CHANNELS_BASECHANNEL_H_
