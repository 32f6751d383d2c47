#ifndef QVPLAYER_QVBROKER_H_
#define QVPLAYER_QVBROKER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/Broker_MSG_Auth.h"
#include "base/CriticalSection.h"
#include "base/sigslot.h"

class QVConnectCancel;
class QVLiveDomain;
class QVLiveDomainGroup;
class QVStream;
class QVStreamHub;

// Authenticates sessions between this system and a peer and then has the
// peer's domain (or the current receiver group) open the session's streams.
// It decides nothing itself: at each decision it emits a signal that its
// owner, the player, answers.
//
// Client side (on the thread that plays): SetPeer or SetGroup, Authenticate,
// SetupChannels, and at the end ReleaseStreamHub.
// Host side: the domains added feed it the streams their peer receptions
// accept; OnReceipt reads the request on such a stream (within
// kRequestBudgetSeconds), has it checked and answers on the same stream, all
// on the reception's thread that handed the stream out (one per connection).
// The checks and the serving are the player's slots; SignalPeerAuthRequest
// waits for the player's execution thread, which a stop cancels before it
// stops the receptions (the broker's Stop joins their threads).
class QVBroker : public sigslot::has_slots<> {
 public:
  using AuthRequest = Broker_MSG_Auth::PayloadType::AuthRequestType;
  using AuthResponse = Broker_MSG_Auth::PayloadType::AuthResponseType;

  // Authenticate results. A peer that refuses the credentials (the login
  // code) says so apart from one that refuses for another reason, mostly
  // because it is busy: the user can mend only the first.
  enum AuthResult : int { kAccepted = 0, kUnreachable = 2, kRefused = 3, kCredentialsRefused = 4 };

  // Time-outs of the exchange, in seconds.
  static constexpr int kWriteTimeoutSeconds = 10;
  static constexpr int kReadTimeoutSeconds = 15;
  // Host side: the whole of a peer's message (header and payload) must
  // arrive within this budget, counted from the start of the read.
  static constexpr int kRequestBudgetSeconds = 5;

  QVBroker() = default;
  QVBroker(const QVBroker&) = delete;
  QVBroker& operator=(const QVBroker&) = delete;
  // Stops the host service when it runs.
  ~QVBroker() override;

  bool Init();

  // ---- Client side ----

  // Copies the record and leaves group mode.
  void SetPeer(const BelongingsRecord& peer);
  // Plays to the group from now on; a null group is ignored.
  void SetGroup(QVLiveDomainGroup* group);
  // The authentication exchange with the peer (or the group): 0 accepted,
  // 2 unreachable or the exchange failed (an answer that does not decode
  // or is no authentication answer included), 4 the peer refused the
  // credentials, 3 it did not accept for any other reason.
  // `cancel`, when given, may cut the exchange short from another thread,
  // the wait for the channel and the wait for the answer alike (the result
  // is then 2). The channel of an exchange that is not accepted is cut
  // (QVLiveDomain::CutAuthChannel) before it goes.
  int Authenticate(QVConnectCancel* cancel = nullptr);
  // Opens the session's streams: `mask` and what SignalQueryStreamFlags
  // adds. Null on failure, and when `cancel` (if given) cut the domain's
  // wait for the peer short.
  QVStreamHub* SetupChannels(unsigned mask, QVConnectCancel* cancel = nullptr);
  // Gives the hub back to its domain or group.
  void ReleaseStreamHub(QVStreamHub* hub);
  // A new connected stream to the peer's authentication endpoint, which the
  // caller owns (reference count 0); null, with "Can not contact Peer"
  // logged, when there is none. Group mode plays no part here.
  QVStream* GetAuthChannel(BelongingsRecord& peer);

  // ---- Host side ----

  // Opens the host-side streams of an accepted peer of `domain`. `cancel`,
  // when given, may cut the domain's wait for the peer short from another
  // thread (the hub is then null).
  QVStreamHub* OpenHostChannels(QVLiveDomain* domain, unsigned mask, QVConnectCancel* cancel = nullptr);
  // Keeps the domain (once) and hears its reception's accepted streams; the
  // reception starts at once while the host service runs.
  void AddDomain(QVLiveDomain* domain);
  // Stops the domain's reception when the service runs, stops hearing it
  // and forgets the domain; unknown domains are ignored.
  void RemoveDomain(QVLiveDomain* domain);
  // Starts every kept domain's reception, in the order added.
  void Start();
  // Only while running: stops every kept domain's reception.
  void Stop();
  bool IsRunning() const;
  // The slot of every kept reception's SignalStreamAccepted: serves one
  // peer's message on `stream` and then closes the stream and lets it go.
  void OnReceipt(QVLiveDomain* domain, QVStream* stream);

  // ---- Signals, single-threaded: slots run on the emitting thread ----

  // (peer, request): the broker has set UserName and Password; the slot
  // fills every other field.
  sigslot::signal<BelongingsRecord*, AuthRequest*> SignalFillAuthRequest;
  // (peer, response): the peer accepted; the slot applies the response.
  sigslot::signal<BelongingsRecord*, AuthResponse*> SignalAuthDone;
  // (mask): before channels are set up; slots write further stream types.
  sigslot::signal<unsigned*> SignalQueryStreamFlags;
  // (opened): the stream types the domain actually opened.
  sigslot::signal<unsigned> SignalStreamsOpened;
  // (request, ok): host side, first check; ok starts false and becomes true
  // when the credentials are right.
  sigslot::signal<AuthRequest*, bool*> SignalVerifyRequest;
  // (request, response, ok): host side, second check; agrees the feature,
  // fills the response and leaves ok true when the request can be served.
  sigslot::signal<AuthRequest*, AuthResponse*, bool*> SignalCheckPeerRequest;
  // (domain, accepted stream): both checks passed; the peer on this stream
  // is the one whose host streams may be accepted next.
  sigslot::signal<QVLiveDomain*, QVStream*> SignalPeerAuthenticated;
  // (domain, request, response, ok): starts serving the peer and returns
  // when the answer may be sent; ok false (the feature could not be set up)
  // makes the answer a refusal.
  sigslot::signal<QVLiveDomain*, AuthRequest*, AuthResponse*, bool*> SignalPeerAuthRequest;
  // (header, payload, payload length, reply): an authorised command on an
  // authentication stream. The slot puts its reply into `reply` and sets
  // the header's type (3); the length sent is the reply's.
  sigslot::signal<Broker_MSG_Auth::HeaderType&, const uint8_t*, size_t, std::vector<uint8_t>*>
      SignalOtherMessage;

 private:
  QVStream* OpenAuthChannel(QVConnectCancel* cancel);
  // What a cancel does to the channel of the exchange under way: its
  // domain's cut, or in group mode its Close.
  std::function<void()> CutOf(QVStream* channel) const;
  // Authenticate's exchange on `channel`, which `cut` cuts short when
  // `cancel` comes; the Authenticate result.
  int Exchange(QVStream* channel, const std::function<void()>& cut, QVConnectCancel* cancel);
  // Writes the request and reads the answer into `message`; false, logged,
  // when the exchange fails.
  bool ExchangeRequest(QVStream* channel, Broker_MSG_Auth* message);
  bool ReadAnswer(QVStream* channel, Broker_MSG_Auth* message);
  QVStreamHub* OpenChannels(QVLiveDomain* domain, QVLiveDomainGroup* group, bool host,
                            unsigned mask, QVConnectCancel* cancel);

  // Host side. Each returns false when nothing is to be answered.
  // Reads one whole message within kRequestBudgetSeconds.
  bool ReadMessage(QVStream* stream, Broker_MSG_Auth::HeaderType* header,
                   std::vector<uint8_t>* payload);
  bool HandleAuth(QVLiveDomain* domain, QVStream* stream, Broker_MSG_Auth::HeaderType* header,
                  const std::vector<uint8_t>& payload, std::vector<uint8_t>* reply);
  uint8_t CheckRequest(QVLiveDomain* domain, QVStream* stream, AuthRequest* request,
                       AuthResponse* response);
  bool HandleOtherMessage(Broker_MSG_Auth::HeaderType* header,
                          const std::vector<uint8_t>& payload, std::vector<uint8_t>* reply);
  static void WriteAnswer(QVStream* stream, const Broker_MSG_Auth::HeaderType& header,
                          const std::vector<uint8_t>& reply);

  // Whether a request's feature code names a pushed feature (push desktop
  // and push camera travel as one code).
  static bool IsPushedFeature(uint32_t feature) {
    return feature == Broker_MSG_Auth::PayloadType::kFeaturePushDesktop;
  }
  static void StartReception(QVLiveDomain* domain);
  static void StopReception(QVLiveDomain* domain);

  // Client side: only the thread that plays touches these.
  BelongingsRecord peer_;
  bool group_mode_ = false;
  QVLiveDomainGroup* group_ = nullptr;  // not owned

  // Guards domains_ and running_; held while receptions start and stop so the
  // flag and the receptions agree. Never taken on a reception's thread.
  mutable talk_base::CriticalSection lock_;
  std::list<QVLiveDomain*> domains_;  // not owned; in the order added
  bool running_ = false;
};

#endif  // QVPLAYER_QVBROKER_H_
