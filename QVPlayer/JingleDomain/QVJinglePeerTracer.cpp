/*
 * Watches the presences arriving on an attached stream and raises SignalPeer with a record for
 * those IsPeer accepts. Start and Stop only post a message, which OnMessage turns into
 * StartTracking or StopTracking, while Attach and Detach call StopTracking directly. A report runs
 * from the presence task's signal through OnStatusUpdate, IsPeer and RecordFor. Attach must come
 * before Start: a post made with no thread attached is dropped, and Attach does not begin tracking
 * by itself.
 */
#include "QVPlayer/JingleDomain/QVJinglePeerTracer.h"

#include <gloox/jid.h>

#include "base/Thread.h"
#include "QVPlayer/JingleDomain/xmpp/PresencePushTask.h"
#include "QVPlayer/JingleDomain/xmpp/Status.h"
#include "QVPlayer/JingleDomain/xmpp/XmppNames.h"
#include "QVPlayer/JingleDomain/xmpp/XmppTaskClient.h"

namespace {
constexpr int kCommWayInternet = 2;
}  // namespace

QVJinglePeerTracer::QVJinglePeerTracer(QVLiveDomain* domain) : QVPeerTracer(domain) {}

QVJinglePeerTracer::~QVJinglePeerTracer() { task_.reset(); }

// Both always post: a Start right after a Stop must not be skipped because
// the Stop has not reached the signalling thread yet. The thread handles
// them in order, and each is a no-op when it changes nothing.
void QVJinglePeerTracer::Start() { PostToSignalling(kMsgStart); }

void QVJinglePeerTracer::Stop() { PostToSignalling(kMsgStop); }

void QVJinglePeerTracer::PostToSignalling(uint32_t id) {
  std::lock_guard<std::mutex> lock(attach_mutex_);
  if (signalling_) signalling_->Post(this, id);
}

bool QVJinglePeerTracer::Attach(talk_base::Thread* signalling, qvjingle::XmppTaskClient* client,
                                const std::string& account_jid) {
  // A running task was built on the previous client, so it ends before client_ changes. Tracking
  // then stays off until the next Start.
  StopTracking();
  client_ = client;
  account_jid_ = account_jid;
  std::lock_guard<std::mutex> lock(attach_mutex_);
  signalling_ = signalling;
  return true;
}

void QVJinglePeerTracer::Detach() {
  StopTracking();
  {
    std::lock_guard<std::mutex> lock(attach_mutex_);
    // Clearing and forgetting the thread happen under the lock that PostToSignalling takes. No
    // Start or Stop can slip in between and leave a queued message for a tracer that has already
    // been detached.
    if (signalling_) signalling_->Clear(this);
    signalling_ = nullptr;
  }
  client_ = nullptr;
}

void QVJinglePeerTracer::StartTracking() {
  // A repeated start keeps the running task, so its signal is not connected a second time.
  if (started_.load() || client_ == nullptr) return;
  task_ = std::make_unique<qvjingle::PresencePushTask>(client_);
  task_->SignalStatusUpdate.connect(this, &QVJinglePeerTracer::OnStatusUpdate);
  started_.store(true);
  task_->Start();
}

void QVJinglePeerTracer::StopTracking() {
  started_.store(false);
  task_.reset();
}

void QVJinglePeerTracer::OnMessage(talk_base::Message* msg) {
  if (msg->message_id == kMsgStart) StartTracking();
  if (msg->message_id == kMsgStop) StopTracking();
}

bool QVJinglePeerTracer::IsPeer(const std::string& from, const std::string& account_jid,
                                const std::string& own_jid) {
  if (from.size() > qvjingle::kMaxLibraryJidBytes) return false;
  const gloox::JID sender(from);
  const gloox::JID account(account_jid);
  if (!sender || !account || sender.username().empty()) return false;
  if (sender.bareJID() != account.bareJID()) return false;
  // Only the beginning of the resource is compared: "peermedia7" passes, while "media" or an empty
  // resource does not.
  if (sender.resource().compare(0, std::string(qvjingle::kPeerResource).size(), qvjingle::kPeerResource) != 0)
    return false;
  const gloox::JID own(own_jid);
  // An own_jid that does not parse, such as the empty one OnStatusUpdate passes when there is no
  // client, excludes nobody.
  return !(own && sender == own);
}

BelongingsRecord QVJinglePeerTracer::RecordFor(const qvjingle::Status& status, QVLiveDomain* domain) {
  BelongingsRecord record;
  record.m_bValid = status.available;
  record.m_SupportedFeatures = static_cast<uint32_t>(status.feature);
  record.m_WantedFeature = 0;
  record.m_FeatureOptions = 511;
  record.m_Name = qvjingle::PresencePushTask::CutAtCharacter(status.version, kMaxNameBytes);
  record.m_DiscoveringState = status.available ? 1 : 0;
  record.m_CommWay = kCommWayInternet;
  record.jid = qvjingle::PresencePushTask::CutAtCharacter(status.jid, qvjingle::PresencePushTask::kMaxJidBytes);
  record.DomainHandle = domain;
  return record;
}

void QVJinglePeerTracer::OnStatusUpdate(const qvjingle::Status& status) {
  if (!IsPeer(status.jid, account_jid_, client_ ? client_->Jid() : std::string())) return;
  BelongingsRecord record = RecordFor(status, GetDomain());
  SignalPeer(GetDomain(), 0, record);
}
