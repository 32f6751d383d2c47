#ifndef QVPLAYER_QVLIVEDOMAIN_H_
#define QVPLAYER_QVLIVEDOMAIN_H_

#include <atomic>
#include <memory>
#include <string>

#include "base/sigslot.h"
#include "QVPlayer/QVStreamType.h"

namespace buzz {
class XmlElement;
}

class BelongingsRecord;
class QVConnectCancel;
class QVLiveDomainGroup;
class QVPeerReception;
class QVPeerTracer;
class QVStream;
class QVStreamHub;

// A place where peers live (the LAN, an XMPP account). The player knows a
// domain only through this interface: it logs it in, has its tracer find
// peers, authenticates to a peer over the domain's authentication channel and
// asks it for the session's typed streams. Domains are created by facility
// name through the FacilityRegistry and owned by the player.
class QVLiveDomain {
 public:
  QVLiveDomain() = default;
  QVLiveDomain(const QVLiveDomain&) = delete;
  QVLiveDomain& operator=(const QVLiveDomain&) = delete;
  // Destroying SignalStatus disconnects every slot.
  virtual ~QVLiveDomain();

  // Prepares the domain after creation; called once by its creator.
  virtual bool Init() = 0;
  // Starts logging in; the outcome is reported through SignalStatus.
  virtual bool Login(const std::string& user, const std::string& password) = 0;
  virtual bool Logout();
  // The status last reported (QVDomainStatus).
  virtual int GetStatus() const;
  // 1 while the status last reported is QVDomainStatus_LoggedIn, else 0.
  virtual int IsLogined() const;
  // Made on first call and owned by the domain.
  virtual QVPeerTracer* GetPeerTracer() = 0;
  // Made on first call and owned by the domain, which shares it: a caller
  // that holds it keeps it whole even when the domain lets it go meanwhile.
  // Null when it cannot be made.
  virtual std::shared_ptr<QVPeerReception> GetPeerReception() = 0;
  // The facility name ("LiveDomain_Lan", "LiveDomain_Jingle").
  virtual std::string Name() const = 0;
  // A new connected stream to the peer's authentication endpoint, owned by
  // the caller; null on failure.
  virtual QVStream* GetPeerAuthChannel(BelongingsRecord& peer) = 0;
  // The same, and `cancel` may cut the wait for the peer short from another
  // thread: the call then fails as when the peer does not answer (cancelled
  // before, it fails at once). The base checks the cancel, then calls the
  // form above, which it cannot cut short. So do the cancellable forms of
  // SetupChannels and OpenHostChannels below.
  virtual QVStream* GetPeerAuthChannel(BelongingsRecord& peer, QVConnectCancel& cancel);
  // From any thread, while the authentication runs on `channel` (a stream
  // of this domain's GetPeerAuthChannel): ends that exchange at once, so
  // that a read or write blocked on the channel returns, failed. The broker
  // also cuts the channel of an exchange that was not accepted, as nothing
  // follows on it. The base closes the channel.
  virtual void CutAuthChannel(QVStream* channel);
  // The connection of one authorised command: a new stream to the same
  // endpoint, owned by the caller, or null. `cancel` may cut the connect
  // short from another thread; cancelled before, nothing is connected. The
  // peer of the next SetupChannels stays as it is: a command to one peer
  // must not redirect the session being set up with another. The base
  // checks the cancel, then calls GetPeerAuthChannel, which it cannot cut
  // short.
  virtual QVStream* GetPeerCommandChannel(BelongingsRecord& peer, QVConnectCancel& cancel);
  // Opens the requested stream types (QVStreamType mask) to the peer of the
  // last GetPeerAuthChannel and sets `opened` to the types opened; null (and
  // `opened` 0) on failure.
  virtual QVStreamHub* SetupChannels(unsigned mask, unsigned* opened) = 0;
  virtual QVStreamHub* SetupChannels(unsigned mask, unsigned* opened, QVConnectCancel& cancel);
  // Host side: accepts the peer's streams for the requested types; null on
  // failure. An implementation may leave `opened` untouched.
  virtual QVStreamHub* OpenHostChannels(unsigned mask, unsigned* opened) = 0;
  virtual QVStreamHub* OpenHostChannels(unsigned mask, unsigned* opened, QVConnectCancel& cancel);
  // Told by the broker once the authentication has agreed the session's
  // feature, before the session's streams are asked for: whether this side
  // produces the media (the requesting side of a pushed feature, the host
  // side of a desktop or camera feature). A domain whose channels carry
  // media one way only sets their direction by it; the LAN's streams carry
  // it either way, so the base does nothing.
  virtual void SetProducing(bool producing);
  // Takes back a hub that this domain handed out and destroys it.
  virtual void ReleaseStreamHub(QVStreamHub* hub) = 0;
  // A new element owned by the caller that the broker's host answer carries;
  // null here.
  virtual buzz::XmlElement* GetChannelInfo();
  // A new group of the named kind, owned by the caller; null for a kind the
  // domain does not know.
  virtual QVLiveDomainGroup* NewGroup(const std::string& kind) = 0;

  // (domain, status code). Runs on the thread that reports the status.
  sigslot::signal<QVLiveDomain*, int> SignalStatus;

 protected:
  // Stores the status (and the logged-in value), then emits SignalStatus.
  void ReportStatus(int status);

 private:
  // Written on the thread that logs in or out, read on any thread.
  std::atomic<int> status_{QVDomainStatus_LoggedOut};
  std::atomic<int> logined_{0};
};

#endif  // QVPLAYER_QVLIVEDOMAIN_H_
