/*
 * Moves packets between a media channel and a session's transport channels, and tells the subclass
 * through ChangeState when the enabled flag or the writability changes. Connect makes the
 * transports, hooks up the signals and then replays the present state; Disconnect undoes the
 * hooks, and the destructor gives the media channel and the transports back. Session states arrive
 * as signals and become posted messages, which OnMessage turns into SetLocalContent or
 * SetRemoteContent calls. Outgoing packets take the same posted route when they are sent off the
 * worker.
 */
#include "QVPlayer/JingleDomain/channels/BaseChannel.h"

#include <string>
#include <utility>

#include "QVPlayer/JingleDomain/channels/MediaEngine.h"
#include "QVPlayer/JingleDomain/session/SessionDescription.h"
#include "QVPlayer/JingleDomain/session/TransportChannel.h"
#include "base/LogMessage.h"
#include "base/MessageData.h"
#include "base/Thread.h"

namespace qvjingle {

namespace {

// A content handed from the signalling thread to the worker: a copy, so the
// worker never reads the session's descriptions while they change.
struct ContentMessage {
  cricket::ContentInfo content;
  // Holds CA_OFFER or CA_ANSWER.
  int action;
};

}  // namespace

BaseChannel::BaseChannel(talk_base::Thread* worker_thread, MediaEngine* engine,
                         MediaChannel* media_channel, cricket::BaseSession* session,
                         const std::string& content_name, bool rtcp)
    : worker_thread_(worker_thread),
      engine_(engine),
      media_channel_(media_channel),
      session_(session),
      content_name_(content_name),
      rtcp_(rtcp) {}

BaseChannel::~BaseChannel() {
  // The subclass disconnected while whole; this is the part that needs no
  // virtual call.
  Disconnect();
  // Messages still queued for this object would otherwise be dispatched to a deleted handler.
  worker_thread_->Clear(this);
  // The media channel goes back to its engine before the transports it sent through are destroyed.
  // Only transports that were really made are given back, RTCP first, the reverse of their
  // creation.
  if (engine_) engine_->DestroyChannel(media_channel_);
  if (rtcp_transport_) session_->DestroyChannel(content_name_, rtcp_name_);
  if (rtp_transport_) session_->DestroyChannel(content_name_, rtp_name_);
  LOG(LS_INFO) << "Destroyed channel";
}

void BaseChannel::Connect(const std::string& rtp_name, const std::string& rtcp_name) {
  rtp_name_ = rtp_name;
  rtcp_name_ = rtcp_name;
  // The content's transport carries what this channel uses: a channel
  // without RTCP has its RTP component alone, and gathers nothing for a
  // second.
  session_->SetComponents(content_name_, rtcp_ ? 2 : 1);
  rtp_transport_ = session_->CreateChannel(content_name_, rtp_name_);
  media_channel_->SetInterface(this);
  if (rtp_transport_) {
    rtp_transport_->SignalWritableState.connect(this, &BaseChannel::OnWritableState);
    rtp_transport_->SignalReadPacket.connect(this, &BaseChannel::OnReadPacket);
  }
  LOG(LS_INFO) << "Created channel";
  session_->SignalState.connect(this, &BaseChannel::OnSessionState);
  if (rtcp_) SetRtcpTransport(session_->CreateChannel(content_name_, rtcp_name_));
  // Set before the replay below, so that a later Disconnect undoes the hooks made above.
  connected_ = true;
  // The session may have reached its state before the signal was connected, and that signal will
  // not come again, so the current state is fed in by hand. The next line does the same for a
  // transport that is already writable.
  OnSessionState(session_, session_->state());
  if (rtp_transport_) OnWritableState(rtp_transport_);
}

// Swaps the RTCP transport: the old one is unhooked before it is destroyed, so no signal of its
// can reach this channel. Null is accepted and leaves the channel without RTCP.
void BaseChannel::SetRtcpTransport(cricket::TransportChannel* channel) {
  if (rtcp_transport_ == channel) return;
  if (rtcp_transport_) {
    rtcp_transport_->SignalWritableState.disconnect(this);
    rtcp_transport_->SignalReadPacket.disconnect(this);
    session_->DestroyChannel(content_name_, rtcp_name_);
  }
  rtcp_transport_ = channel;
  if (rtcp_transport_) {
    rtcp_transport_->SignalWritableState.connect(this, &BaseChannel::OnWritableState);
    rtcp_transport_->SignalReadPacket.connect(this, &BaseChannel::OnReadPacket);
  }
}

// Runs twice in a normal teardown, from the subclass's destructor and from the base's; connected_
// makes the second run do nothing. The first must come from the subclass, because SetEnabled can
// call ChangeState, which is pure virtual once only the base part is left.
void BaseChannel::Disconnect() {
  if (!connected_) return;
  connected_ = false;
  session_->SignalState.disconnect(this);
  SetEnabled(false);
  // Nothing of the relay reaches this channel once this returns.
  media_channel_->SetInterface(nullptr);
  if (rtp_transport_) {
    rtp_transport_->SignalWritableState.disconnect(this);
    rtp_transport_->SignalReadPacket.disconnect(this);
  }
  if (rtcp_transport_) {
    rtcp_transport_->SignalWritableState.disconnect(this);
    rtcp_transport_->SignalReadPacket.disconnect(this);
  }
}

void BaseChannel::Enable(bool enable) {
  // Send blocks until OnMessage has run SetEnabled on the worker, so the new state holds when this
  // returns.
  worker_thread_->Send(this, enable ? MSG_ENABLE : MSG_DISABLE);
}

void BaseChannel::SetEnabled(bool enable) {
  // ChangeState runs only on a real change; enabling twice calls it once.
  if (enabled_ == enable) return;
  LOG(LS_INFO) << (enable ? "Channel enabled" : "Channel disabled");
  enabled_ = enable;
  ChangeState();
}

const cricket::ContentInfo* BaseChannel::GetFirstContent(
    const cricket::SessionDescription* description) const {
  return description ? description->GetContentByName(content_name_) : nullptr;
}

void BaseChannel::OnSessionState(cricket::BaseSession* session,
                                 cricket::BaseSession::State state) {
  const bool local = state == cricket::BaseSession::STATE_SENTINITIATE ||
                     state == cricket::BaseSession::STATE_SENTACCEPT;
  const bool remote = state == cricket::BaseSession::STATE_RECEIVEDINITIATE ||
                      state == cricket::BaseSession::STATE_RECEIVEDACCEPT;
  // Only the four offer and answer states carry a description to apply. STATE_RECEIVEDACCEPT, for
  // instance, takes the content from the remote description and is posted as MSG_SETREMOTECONTENT
  // with CA_ANSWER.
  if (!local && !remote) return;
  const cricket::ContentInfo* content =
      GetFirstContent(local ? session->local_description() : session->remote_description());
  // The description has no content of this channel's name, so there is nothing to apply.
  if (content == nullptr) return;
  const int action = (state == cricket::BaseSession::STATE_SENTINITIATE ||
                      state == cricket::BaseSession::STATE_RECEIVEDINITIATE)
                         ? CA_OFFER
                         : CA_ANSWER;
  // The message owns its data, which OnMessage deletes after use.
  worker_thread_->Post(this, local ? MSG_SETLOCALCONTENT : MSG_SETREMOTECONTENT,
                       new talk_base::TypedMessageData<ContentMessage>({*content, action}));
}

void BaseChannel::OnWritableState(cricket::TransportChannel* /*channel*/) {
  // Either transport's signal leads here, so both are looked at afresh. With RTP writable and RTCP
  // not yet, the result is false; without an RTCP transport, RTP decides alone.
  const bool now_writable = rtp_transport_ && rtp_transport_->writable() &&
                            (rtcp_transport_ == nullptr || rtcp_transport_->writable());
  if (now_writable == writable_) return;
  LOG(LS_INFO) << (now_writable ? "Channel socket writable (" : "Channel socket not writable (")
               << (rtp_transport_ ? rtp_transport_->name() : std::string()) << ")";
  writable_ = now_writable;
  ChangeState();
}

void BaseChannel::OnReadPacket(cricket::TransportChannel* channel, const char* data,
                               size_t length) {
  // Both transports share this slot, and only the pointer tells their packets apart.
  const bool rtcp = channel == rtcp_transport_;
  // A packet of exactly 2048 bytes still passes; 2049 is dropped.
  if (length > kMaxPacketSize) {
    LOG(LS_ERROR) << "Dropping incoming large " << (rtcp ? "RTCP" : "RTP") << " packet, size "
                  << length;
    return;
  }
  if (rtcp) {
    media_channel_->OnRtcpReceived(data, length);
  } else {
    media_channel_->OnPacketReceived(data, length);
  }
}

int BaseChannel::SendPacket(const char* data, size_t length) {
  if (length > kMaxPacketSize) {
    LOG(LS_ERROR) << "Dropping outgoing large RTP packet, size " << length;
    return -1;
  }
  if (worker_thread_->IsCurrent()) return SendOnTransport(false, data, length);
  // From the relay thread: the transport channel lives on the worker.
  if (!writable_) return -1;
  // The bytes are copied because the caller's buffer need not outlive this call. The length
  // returned means queued, not sent: a failure later on the worker is not reported back.
  worker_thread_->Post(this, MSG_SENDPACKET,
                       new talk_base::TypedMessageData<std::string>(std::string(data, length)));
  return static_cast<int>(length);
}

int BaseChannel::SendRtcp(const char* data, size_t length) {
  if (length > kMaxPacketSize) {
    LOG(LS_ERROR) << "Dropping outgoing large RTCP packet, size " << length;
    return -1;
  }
  return SendOnTransport(true, data, length);
}

int BaseChannel::SendOnTransport(bool rtcp, const char* data, size_t length) {
  cricket::TransportChannel* channel = rtcp ? rtcp_transport_ : rtp_transport_;
  if (channel == nullptr) return -1;
  const int sent = channel->SendPacket(data, length);
  // A partial send counts as a failure: 100 bytes taken of 120 gives -1. A missing transport, such
  // as RTCP on a channel made without it, gives -1 as well.
  return sent == static_cast<int>(length) ? sent : -1;
}

// Selector 0 is the RTP transport and 1 the RTCP transport; any other value, or a transport that
// does not exist, gives -1.
int BaseChannel::SetOption(int selector, int option, int value) {
  cricket::TransportChannel* channel =
      selector == 0 ? rtp_transport_ : (selector == 1 ? rtcp_transport_ : nullptr);
  return channel ? channel->SetOption(option, value) : -1;
}

void BaseChannel::OnMessage(talk_base::Message* message) {
  switch (message->message_id) {
    case MSG_ENABLE:
      SetEnabled(true);
      break;
    case MSG_DISABLE:
      SetEnabled(false);
      break;
    case MSG_SETLOCALCONTENT:
    case MSG_SETREMOTECONTENT: {
      // The cast relies on OnSessionState posting exactly this type under both ids. The subclass
      // gets pointers into the message data, which are valid only until the delete below.
      auto* data = static_cast<talk_base::TypedMessageData<ContentMessage>*>(message->pdata);
      if (message->message_id == MSG_SETLOCALCONTENT) {
        SetLocalContent(&data->data().content, data->data().action);
      } else {
        SetRemoteContent(&data->data().content, data->data().action);
      }
      delete data;
      break;
    }
    case MSG_SENDPACKET: {
      auto* data = static_cast<talk_base::TypedMessageData<std::string>*>(message->pdata);
      SendOnTransport(false, data->data().data(), data->data().size());
      delete data;
      break;
    }
    default:
      break;
  }
}

}  // namespace qvjingle
