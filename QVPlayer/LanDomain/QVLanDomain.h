#ifndef QVPLAYER_LANDOMAIN_QVLANDOMAIN_H_
#define QVPLAYER_LANDOMAIN_QVLANDOMAIN_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "base/sigslot.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"

class QVConnectCancel;
class QVLanPeerReception;
class QVLanPeerTracer;
class QVLanStreamHub;
class QVObj;
class QVSocketManager;

// The live domain of the local network: logged in with the LAN account that
// discovery compares, it provides the LAN peer tracer, the peer reception,
// the authentication channel to a peer and the session's stream hubs. Its
// ports follow the options of QVLanDomainConfiguration.
class QVLanDomain : public QVLiveDomain, public sigslot::has_slots<> {
 public:
  static constexpr const char* kFacilityName = "LiveDomain_Lan";
  static constexpr const char* kUnicastGroupKind = "QV_LanDomain_Group_Unicast";
  static constexpr int kAuthConnectTimeoutSeconds = 10;

  // The LAN account; a copy, so other threads never see it change midway.
  struct Account {
    std::string user_name;
    std::string password;  // never log it
  };

  QVLanDomain();
  // Destroys the hubs it still holds, the reception and the tracer.
  ~QVLanDomain() override;

  // Follows the port options and reads the three ports.
  bool Init() override;
  // Keeps the account and reports "logging in", then "logged in". Receivers
  // check the account during discovery and authentication.
  bool Login(const std::string& user, const std::string& password) override;
  // Forgets the account; reports nothing.
  bool Logout() override;
  QVPeerTracer* GetPeerTracer() override;
  std::shared_ptr<QVPeerReception> GetPeerReception() override;
  std::string Name() const override { return kFacilityName; }
  // A stream to the peer's reception port, connected within 10 s, or null.
  // The peer becomes the current peer of the next SetupChannels. In the
  // cancellable form a Cancel closes the stream, which ends the connect at
  // once.
  QVStream* GetPeerAuthChannel(BelongingsRecord& peer) override;
  QVStream* GetPeerAuthChannel(BelongingsRecord& peer, QVConnectCancel& cancel) override;
  // The same connection, the current peer left as it is.
  QVStream* GetPeerCommandChannel(BelongingsRecord& peer, QVConnectCancel& cancel) override;
  // Connects the session's streams one after the other; in the
  // cancellable form a Cancel ends the connect under way and begins no
  // other.
  QVStreamHub* SetupChannels(unsigned mask, unsigned* opened) override;
  QVStreamHub* SetupChannels(unsigned mask, unsigned* opened, QVConnectCancel& cancel) override;
  // Accepts host streams only from the peer named by SetAuthenticatedPeer,
  // which this call uses up; null at once when nobody has authenticated.
  // Waits for them on the calling thread, at most 30 s in all; `cancel`
  // wakes that wait.
  QVStreamHub* OpenHostChannels(unsigned mask, unsigned* opened) override;
  QVStreamHub* OpenHostChannels(unsigned mask, unsigned* opened, QVConnectCancel& cancel) override;
  void ReleaseStreamHub(QVStreamHub* hub) override;
  // <ChannelInfo><VideoPort>..</VideoPort><AudioPort>..</AudioPort></ChannelInfo>
  buzz::XmlElement* GetChannelInfo() override;
  QVLiveDomainGroup* NewGroup(const std::string& kind) override;

  // Read by the discovery threads while the caller's thread logs in or out.
  Account GetAccount() const;

  // The identity discovery announces: the one set here, else the live
  // player's, else this domain's own, filled from the system.
  const QVPlayerBulletinBoard* GetBulletinBoard() const;
  void SetBulletinBoard(const QVPlayerBulletinBoard* board) { board_.store(board); }

  // The host side's hook for the authentication broker: once the peer that
  // connected on `accepted` (a stream of this domain's reception) has
  // authenticated, the next OpenHostChannels accepts streams from its
  // address alone. False when the stream is not a LAN stream.
  bool SetAuthenticatedPeer(QVStream* accepted);
  void SetAuthenticatedPeerAddress(const std::string& ip);

  int VideoPort() const { return video_port_.load(); }
  int AudioPort() const { return audio_port_.load(); }
  int ReceptionPort() const { return reception_port_.load(); }

 private:
  void OnOptionChanged(const std::string& key, const QVObj& value);
  // A stream connected to the peer's reception port, or null; `cancel`,
  // when given, may end the connect from another thread.
  static QVStream* ConnectToReception(const BelongingsRecord& peer, QVConnectCancel* cancel);
  QVStream* OpenAuthChannel(BelongingsRecord& peer, QVConnectCancel* cancel);
  QVStreamHub* SetupClientChannels(unsigned mask, unsigned* opened, QVConnectCancel* cancel);
  std::string TakeAuthenticatedPeer();
  // Keeps a hub the set-up returned (null: none) as the current one.
  QVLanStreamHub* AdoptHub(QVLanStreamHub* hub, QVLanStreamHub** current);

  // Guards account_ and authenticated_peer_, read on the discovery threads and
  // the reception thread while the caller's thread changes them.
  mutable std::mutex account_lock_;
  Account account_;
  std::string authenticated_peer_;  // IPv4 text; empty: nobody

  // Guards current_peer_: authorised commands ask for authentication
  // channels on their own threads while a play sets up its channels.
  std::mutex peer_lock_;
  BelongingsRecord current_peer_;
  std::atomic<int> video_port_;
  std::atomic<int> audio_port_;
  std::atomic<int> reception_port_;

  std::atomic<const QVPlayerBulletinBoard*> board_{nullptr};  // not owned
  QVPlayerBulletinBoard own_board_;

  // Every hub this domain made and nobody has released yet (owned): a new
  // set-up replaces the current client or host hub, but one still in use
  // stays until its Release or the domain's end.
  std::mutex hubs_lock_;  // guards the three below; never held during a set-up
  std::set<QVLanStreamHub*> hubs_;
  QVLanStreamHub* client_hub_ = nullptr;
  QVLanStreamHub* host_hub_ = nullptr;
  // Created on first request and kept for the domain's life; the lock lets
  // the player's and the broker's threads ask at the same time.
  std::mutex lazy_lock_;
  std::unique_ptr<QVLanPeerTracer> tracer_;
  std::shared_ptr<QVLanPeerReception> reception_;
};

#endif  // QVPLAYER_LANDOMAIN_QVLANDOMAIN_H_
