/*
 * Keeps the member list of a LAN group and carries it through authentication and channel set-up.
 * GetPeerAuthChannel connects to the members and stores a verdict slot for each; the returned
 * channel fills those slots when it is read, and SetupChannels then picks the members whose slot
 * says accepted. The channel must therefore be written and read before set-up, or the slots still
 * say awaiting and no hub is made. Network work runs on copies of the records, and its outcome is
 * written back by address under the lock.
 */
#include "QVPlayer/LanDomain/QVLanUnicastGroup.h"

#include <sys/socket.h>

#include <utility>

#include "base/LogMessage.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "common/QVSocket/QVSocketManager.h"
#include "QVPlayer/LanDomain/QVLanChannelSetup.h"
#include "QVPlayer/LanDomain/QVLanStream.h"
#include "QVPlayer/LanDomain/QVLanStreamHub.h"
#include "QVPlayer/LanDomain/QVLanUnicastStreamHub.h"

QVLanUnicastGroup::QVLanUnicastGroup(QVLiveDomain* domain) : QVLiveDomainGroup(domain) {
  common_.m_bValid = true;
}

QVLanUnicastGroup::~QVLanUnicastGroup() {
  std::set<QVLanUnicastStreamHub*> hubs;
  {
    // Emptying the set first means a ReleaseStreamHub call that arrives during the closing finds
    // nothing to erase and does not delete a hub a second time.
    std::lock_guard<std::mutex> lock(hubs_mutex_);
    hubs.swap(hubs_);
  }
  // A stream still held elsewhere outlives its hub: closing it first means
  // no receiver is streamed to once the group is gone.
  for (QVLanUnicastStreamHub* hub : hubs) {
    hub->CloseAll();
    delete hub;
  }
}

bool QVLanUnicastGroup::Init() { return true; }

// Returns copies, so the caller can connect to the members without holding the lock and is not
// disturbed by members being added or removed.
std::vector<BelongingsRecord> QVLanUnicastGroup::MemberRecords() const {
  std::lock_guard<std::mutex> lock(members_mutex_);
  std::vector<BelongingsRecord> records;
  for (const auto& member : members_) records.push_back(member.second.record);
  return records;
}

std::vector<BelongingsRecord> QVLanUnicastGroup::AcceptedMembers() const {
  std::lock_guard<std::mutex> lock(members_mutex_);
  std::vector<BelongingsRecord> records;
  for (const auto& entry : members_) {
    const Member& member = entry.second;
    // A null slot means never authenticated or not reached. A slot still at kAwaitingAnswer is not
    // an acceptance either, so such a member is left out too.
    if (!member.failed && member.verdict &&
        member.verdict->load() == QVLanUnicastAuthStream::kAccepted) {
      records.push_back(member.record);
    }
  }
  return records;
}

void QVLanUnicastGroup::MarkFailed(const std::vector<std::string>& addresses) {
  std::lock_guard<std::mutex> lock(members_mutex_);
  for (const std::string& address : addresses) {
    auto found = members_.find(address);
    // A member removed meanwhile is simply gone.
    if (found != members_.end()) found->second.failed = true;
  }
}

QVLanStream* QVLanUnicastGroup::ConnectAuthStream(const BelongingsRecord& peer) {
  QVAsyncSocket* socket = QVSocketManager::Instance()->CreateAsyncSocket(SOCK_STREAM);
  if (!socket) {
    LOG_TAG(LS_INFO, "GetPeerAuthChannel") << "Connect fail";
    return nullptr;
  }
  auto* stream = new QVLanStream(socket);
  // Turns off the delay TCP may apply to small segments, so short authentication messages go out
  // at once.
  stream->SetOption(talk_base::Socket::OPT_NODELAY, 1);
  int error = 0;
  // 0: the stream's own connect time-out.
  if (stream->Connect(talk_base::SocketAddress(peer.m_Address, peer.m_Port), &error, 0) ==
      QVLanStream::kConnected) {
    return stream;
  }
  LOG_TAG(LS_INFO, "GetPeerAuthChannel") << "Connect fail";
  delete stream;  // nobody holds it yet
  return nullptr;
}

QVStream* QVLanUnicastGroup::GetPeerAuthChannel() {
  std::vector<QVLanUnicastAuthStream::Member> reached;
  std::map<std::string, QVLanUnicastAuthStream::VerdictSlot> verdicts;  // null: not reached
  for (const BelongingsRecord& peer : MemberRecords()) {
    QVLanStream* stream = ConnectAuthStream(peer);
    QVLanUnicastAuthStream::VerdictSlot verdict;
    if (stream) {
      verdict = QVLanUnicastAuthStream::NewVerdict();
      reached.push_back({peer.m_Address, stream, verdict});
    }
    // Unreached members are recorded as well, with a null slot, so that an acceptance from an
    // earlier authentication does not survive this one.
    verdicts[peer.m_Address] = verdict;
  }
  {
    std::lock_guard<std::mutex> lock(members_mutex_);
    for (const auto& outcome : verdicts) {
      auto found = members_.find(outcome.first);
      // The list may have changed during the connects. A member removed meanwhile is skipped, and
      // one added meanwhile has no entry here and keeps its null verdict.
      if (found == members_.end()) continue;
      // The group and the channel now point to the same atomic, so what the channel stores later
      // is seen here without another call. This has to happen before the channel is handed out.
      found->second.verdict = outcome.second;
      found->second.failed = !outcome.second;
    }
  }
  if (reached.empty()) return nullptr;
  return new QVLanUnicastAuthStream(reached);
}

std::unique_ptr<QVLanStreamHub> QVLanUnicastGroup::SetupChannelsForEach(
    const BelongingsRecord& peer, unsigned mask, unsigned* opened) {
  // The member's hub belongs to the group hub made from this set-up.
  std::unique_ptr<QVLanStreamHub> hub(
      QVLanChannelSetup::SetupChannels(std::make_unique<QVLanStreamHub>(), peer.m_Address,
                                       peer.m_Port, mask, opened, "SetupChannelsForEach"));
  if (!hub) {
    LOG_TAG(LS_INFO, "SetupChannelsForEach")
        << "channels to " << peer.m_Address << " not set up - the member is left out";
  }
  return hub;
}

QVStreamHub* QVLanUnicastGroup::SetupChannels(unsigned mask, unsigned* opened) {
  if (opened) *opened = 0;
  std::vector<std::unique_ptr<QVLanStreamHub>> hubs;
  std::vector<std::string> failed;
  // Starts with all bits set so that the first member's mask passes through unchanged. Members
  // that opened 0x7 and 0x5 give 0x5; one whose set-up failed does not narrow the result.
  unsigned opened_by_all = ~0u;
  for (const BelongingsRecord& peer : AcceptedMembers()) {
    unsigned member_opened = 0;
    std::unique_ptr<QVLanStreamHub> hub = SetupChannelsForEach(peer, mask, &member_opened);
    if (!hub) {
      failed.push_back(peer.m_Address);
      continue;
    }
    opened_by_all &= member_opened;
    hubs.push_back(std::move(hub));
  }
  // Marked after the loop, since the lock is not held during set-up. The mark keeps these members
  // out of later set-ups until GetPeerAuthChannel resets it.
  MarkFailed(failed);
  if (hubs.empty()) return nullptr;
  if (opened) *opened = opened_by_all;
  auto* group_hub = new QVLanUnicastStreamHub(this, std::move(hubs));
  std::lock_guard<std::mutex> lock(hubs_mutex_);
  hubs_.insert(group_hub);
  return group_hub;
}

QVStreamHub* QVLanUnicastGroup::OpenHostChannels(unsigned /*mask*/, unsigned* /*opened*/) {
  return nullptr;
}

void QVLanUnicastGroup::ReleaseStreamHub(QVStreamHub* hub) {
  auto* group_hub = dynamic_cast<QVLanUnicastStreamHub*>(hub);
  {
    std::lock_guard<std::mutex> lock(hubs_mutex_);
    // Only the call that erases the hub from the set goes on to delete it, which keeps ownership
    // with exactly one caller.
    if (!group_hub || hubs_.erase(group_hub) == 0) return;  // not this group's
  }
  delete group_hub;
}

bool QVLanUnicastGroup::AddMember(BelongingsRecord& peer) {
  if (!peer.m_bValid || static_cast<QVLiveDomain*>(peer.DomainHandle) != GetLiveDomain()) {
    return false;
  }
  std::lock_guard<std::mutex> lock(members_mutex_);
  Member member;
  member.record = peer;
  // The address alone is the key, so a second record with another port is turned down and the
  // first keeps its verdict. A new member has a null verdict and is set up only after the next
  // authentication.
  return members_.emplace(peer.m_Address, std::move(member)).second;
}

void QVLanUnicastGroup::RemoveMember(BelongingsRecord& peer) {
  std::lock_guard<std::mutex> lock(members_mutex_);
  // Only the list entry goes. Hubs already made keep their streams to this member, and a set-up
  // under way continues with its copy of the record.
  members_.erase(peer.m_Address);
}

bool QVLanUnicastGroup::GetCommonProperties(BelongingsRecord& out) {
  std::lock_guard<std::mutex> lock(members_mutex_);
  out = common_;
  return true;
}

bool QVLanUnicastGroup::SetCommonProperties(BelongingsRecord& in) {
  if (in.m_WantedFeature == 0) return true;
  std::lock_guard<std::mutex> lock(members_mutex_);
  common_.m_WantedFeature = in.m_WantedFeature;
  return true;
}
