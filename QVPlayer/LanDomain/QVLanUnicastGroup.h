#ifndef QVPLAYER_LANDOMAIN_QVLANUNICASTGROUP_H_
#define QVPLAYER_LANDOMAIN_QVLANUNICASTGROUP_H_

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/LanDomain/QVLanUnicastAuthStream.h"
#include "QVPlayer/QVLiveDomainGroup.h"

class QVLanStream;
class QVLanStreamHub;
class QVLanUnicastStreamHub;

// Several LAN receivers that get the streams of one session. Each member
// has its own TCP connections; a write to a group stream is repeated on
// every member's stream. The group belongs to whoever made it
// (QVLanDomain::NewGroup).
//
// A session to a group: GetPeerAuthChannel (each member authenticates on
// its own), SetupChannels (only the members that accepted that
// authentication are set up), then the hub's Release. A member that could
// not be reached, did not accept or could not be set up is left out until
// the next authentication tries it again.
//
// Threads: the bridge adds and removes members on the main thread while the
// thread that plays authenticates and sets up; neither waits for the other's
// network traffic.
class QVLanUnicastGroup : public QVLiveDomainGroup {
 public:
  explicit QVLanUnicastGroup(QVLiveDomain* domain);
  // Closes and destroys the hubs not yet released, with every member stream.
  ~QVLanUnicastGroup() override;

  bool Init() override;
  // A new stream, owned by the caller, to the members that could be
  // reached (in address order), or null when none could.
  QVStream* GetPeerAuthChannel() override;
  // A new hub, handed back with its Release, over the members that accepted
  // the last authentication and could be set up; null when none could.
  // `*opened` holds the types every such member opened.
  QVStreamHub* SetupChannels(unsigned mask, unsigned* opened) override;
  // A group has no host side: null.
  QVStreamHub* OpenHostChannels(unsigned mask, unsigned* opened) override;
  // Destroys a hub this group made; any other hub is ignored.
  void ReleaseStreamHub(QVStreamHub* hub) override;
  // False, changing nothing, for an invalid record, one of another domain,
  // or an address that is already a member.
  bool AddMember(BelongingsRecord& peer) override;
  // The member with the record's address, if any, leaves the group.
  void RemoveMember(BelongingsRecord& peer) override;
  bool GetCommonProperties(BelongingsRecord& out) override;
  // Takes only the wanted feature, and only when it is not 0.
  bool SetCommonProperties(BelongingsRecord& in) override;

 private:
  struct Member {
    BelongingsRecord record;
    bool failed = false;  // unreachable or not set up since the last authentication
    QVLanUnicastAuthStream::VerdictSlot verdict;  // of the last authentication; null before
  };

  std::vector<BelongingsRecord> MemberRecords() const;
  // The members whose last authentication accepted and that have not failed since.
  std::vector<BelongingsRecord> AcceptedMembers() const;
  void MarkFailed(const std::vector<std::string>& addresses);
  static QVLanStream* ConnectAuthStream(const BelongingsRecord& peer);
  // One member's channels on a hub of its own; null when any type fails.
  static std::unique_ptr<QVLanStreamHub> SetupChannelsForEach(const BelongingsRecord& peer,
                                                              unsigned mask, unsigned* opened);

  // Guards members_ and common_, which the bridge changes on the main thread
  // while the thread that plays reads them; never held during network calls.
  mutable std::mutex members_mutex_;
  std::map<std::string, Member> members_;  // by address
  BelongingsRecord common_;

  // Guards hubs_: hubs are made on the thread that plays and released on the
  // player's execution thread.
  std::mutex hubs_mutex_;
  std::set<QVLanUnicastStreamHub*> hubs_;  // owned, until released
};

#endif  // QVPLAYER_LANDOMAIN_QVLANUNICASTGROUP_H_
