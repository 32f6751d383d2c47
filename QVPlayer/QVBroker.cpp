#include "QVPlayer/QVBroker.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "QVPlayer/AuthMsgTranslator.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVLiveDomainGroup.h"
#include "QVPlayer/QVPeerReception.h"
#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamHub.h"
#include "QVPlayer/XMLAuthMsgTranslator.h"
#include "base/LogMessage.h"
#include "base/MessageDigest.h"
#include "base/xml/XmlElement.h"

namespace {

using Header = Broker_MSG_Auth::HeaderType;

bool WriteAll(QVStream* stream, const void* data, size_t length, int seconds) {
  if (length == 0) return true;
  size_t written = 0;
  int error = 0;
  return stream->WriteWithTimeout(data, length, &written, &error, seconds) ==
             talk_base::SR_SUCCESS &&
         written == length;
}

// Reads exactly `length` bytes; `read` tells how many came.
bool ReadAll(QVStream* stream, void* buffer, size_t length, size_t* read, int seconds) {
  *read = 0;
  if (length == 0) return true;
  int error = 0;
  return stream->ReadWithTimeout(buffer, length, read, &error, seconds, 0) ==
             talk_base::SR_SUCCESS &&
         *read == length;
}

// The time left of a budget that ends at `deadline`, as a read's seconds and
// microseconds; false when none is left.
bool TimeLeft(std::chrono::steady_clock::time_point deadline, int* seconds, int* microseconds) {
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  *seconds = static_cast<int>(left.count() / 1000000);
  *microseconds = static_cast<int>(left.count() % 1000000);
  return true;
}

// Reads exactly `length` bytes before `deadline`; `read` tells how many came.
bool ReadAllBefore(QVStream* stream, void* buffer, size_t length, size_t* read,
                   std::chrono::steady_clock::time_point deadline) {
  *read = 0;
  if (length == 0) return true;
  int seconds = 0;
  int microseconds = 0;
  if (!TimeLeft(deadline, &seconds, &microseconds)) return false;
  int error = 0;
  return stream->ReadWithTimeout(buffer, length, read, &error, seconds, microseconds) ==
             talk_base::SR_SUCCESS &&
         *read == length;
}

bool WriteMessage(QVStream* stream, const Header& header, const std::vector<uint8_t>& payload,
                  int seconds) {
  const auto header_bytes = header.ToBytes();
  return WriteAll(stream, header_bytes.data(), header_bytes.size(), seconds) &&
         WriteAll(stream, payload.data(), payload.size(), seconds);
}

// A stream handed over with its caller's ownership (reference count 0 or
// more) is held here and closed and let go at the end of the scope.
class HeldStream {
 public:
  explicit HeldStream(QVStream* stream) : stream_(stream) {
    if (stream_) stream_->AddRef();
  }
  ~HeldStream() {
    if (!stream_) return;
    stream_->Close();
    stream_->Release();
  }
  HeldStream(const HeldStream&) = delete;
  HeldStream& operator=(const HeldStream&) = delete;

 private:
  QVStream* const stream_;
};

}  // namespace

QVBroker::~QVBroker() { Stop(); }

bool QVBroker::Init() { return true; }

// ---- Client side ----

void QVBroker::SetPeer(const BelongingsRecord& peer) {
  peer_ = peer;
  group_mode_ = false;
}

void QVBroker::SetGroup(QVLiveDomainGroup* group) {
  if (!group) return;
  group_ = group;
  group_mode_ = true;
}

QVStream* QVBroker::OpenAuthChannel(QVConnectCancel* cancel) {
  if (group_mode_) return group_->GetPeerAuthChannel();
  auto* domain = static_cast<QVLiveDomain*>(peer_.DomainHandle);
  if (!domain) return nullptr;
  return cancel ? domain->GetPeerAuthChannel(peer_, *cancel) : domain->GetPeerAuthChannel(peer_);
}

int QVBroker::Authenticate(QVConnectCancel* cancel) {
  QVStream* channel = OpenAuthChannel(cancel);
  if (!channel) {
    LOG_TAG(LS_INFO, "Authenticate") << "Can not contact Peer";
    return kUnreachable;
  }
  HeldStream held(channel);
  const std::function<void()> cut = CutOf(channel);
  const int result = Exchange(channel, cut, cancel);
  // Nothing follows on the channel of an exchange that was not accepted:
  // it is cut, so that what its domain keeps for the session (an internet
  // call) goes with it.
  if (result != kAccepted) cut();
  return result;
}

int QVBroker::Exchange(QVStream* channel, const std::function<void()>& cut, QVConnectCancel* cancel) {
  // From here a cancel cuts the exchange itself short: a peer that takes
  // the request and never answers holds the play no longer than the stop.
  QVConnectCancel::Scope exchange(cancel, cut);
  if (!exchange.attached()) {
    LOG_TAG(LS_INFO, "Authenticate") << "the play was cut short";
    return kUnreachable;
  }

  Broker_MSG_Auth message;
  message.Header.type = Header::kTypeAuthRequest;
  AuthRequest& request = message.Payload.AuthRequest;
  Broker_MSG_Auth::SetText(request.UserName, peer_.m_UserName);
  // The login code travels only as its digest; neither is ever logged.
  Broker_MSG_Auth::SetText(request.Password, talk_base::MessageDigest::Md5Hex(peer_.m_Password));
  SignalFillAuthRequest(&peer_, &request);
  const uint32_t feature = request.RequestFeature;

  if (!ExchangeRequest(channel, &message)) return kUnreachable;
  AuthResponse& response = message.Payload.AuthResponse;
  if (response.Accept != Broker_MSG_Auth::PayloadType::kAccepted) {
    LOG_TAG(LS_INFO, "Authenticate") << "Target not accept";
    return response.Accept == Broker_MSG_Auth::PayloadType::kAuthenticationFailed ? kCredentialsRefused
                                                                                  : kRefused;
  }
  // A pushed feature is produced here, any other one by the peer.
  if (auto* domain = static_cast<QVLiveDomain*>(peer_.DomainHandle); domain && !group_mode_)
    domain->SetProducing(IsPushedFeature(feature));
  SignalAuthDone(&peer_, &response);
  return kAccepted;
}

std::function<void()> QVBroker::CutOf(QVStream* channel) const {
  if (group_mode_) return [channel] { channel->Close(); };
  auto* domain = static_cast<QVLiveDomain*>(peer_.DomainHandle);
  return [domain, channel] { domain->CutAuthChannel(channel); };
}

bool QVBroker::ExchangeRequest(QVStream* channel, Broker_MSG_Auth* message) {
  // The client always sends the XML form.
  XMLAuthMsgTranslator translator;
  std::vector<uint8_t> payload;
  if (translator.Serialize(AuthMsgTranslator::kRequest, *message, &payload, nullptr) < 0 ||
      payload.size() > Header::kMaxPayloadBytes) {
    LOG_TAG(LS_ERROR, "Authenticate") << "the authentication request cannot be encoded";
    return false;
  }
  Header header;
  header.type = Header::kTypeAuthRequest;
  header.format = Header::kFormatXml;
  header.length = static_cast<uint16_t>(payload.size());
  LOG_TAG(LS_INFO, "Authenticate") << "Send authentication info to target";
  if (!WriteMessage(channel, header, payload, kWriteTimeoutSeconds)) {
    LOG_TAG(LS_INFO, "Authenticate") << " Send auth msg error";
    return false;
  }
  return ReadAnswer(channel, message);
}

bool QVBroker::ReadAnswer(QVStream* channel, Broker_MSG_Auth* message) {
  LOG_TAG(LS_INFO, "Authenticate") << "Read authentication response";
  uint8_t header_bytes[Header::kSize] = {};
  size_t read = 0;
  Header header;
  if (!ReadAll(channel, header_bytes, sizeof(header_bytes), &read, kReadTimeoutSeconds) ||
      !Header::FromBytes(header_bytes, read, &header)) {
    LOG_TAG(LS_INFO, "Authenticate") << " Read auth response error";
    return false;
  }
  std::vector<uint8_t> payload(header.length, 0);
  if (!ReadAll(channel, payload.data(), payload.size(), &read, kReadTimeoutSeconds)) {
    LOG_TAG(LS_ERROR, "Authenticate") << " Read auth msg error";
    return false;
  }
  // Receivers differ in the type and format bytes of their answer, so
  // neither is examined: the payload is always the XML form, and only a
  // payload that decodes as an answer counts.
  *message = Broker_MSG_Auth();
  XMLAuthMsgTranslator translator;
  if (!translator.Parse(AuthMsgTranslator::kResponse, message, payload.data(), payload.size())) {
    LOG_TAG(LS_ERROR, "Authenticate") << "the authentication answer does not decode";
    return false;
  }
  return true;
}

QVStreamHub* QVBroker::SetupChannels(unsigned mask, QVConnectCancel* cancel) {
  LOG_TAG(LS_INFO, "SetupChannels") << "Start setting channels";
  auto* domain = static_cast<QVLiveDomain*>(peer_.DomainHandle);
  return OpenChannels(group_mode_ ? nullptr : domain, group_mode_ ? group_ : nullptr, false,
                      mask, cancel);
}

QVStreamHub* QVBroker::OpenHostChannels(QVLiveDomain* domain, unsigned mask, QVConnectCancel* cancel) {
  return OpenChannels(domain, nullptr, true, mask, cancel);
}

QVStreamHub* QVBroker::OpenChannels(QVLiveDomain* domain, QVLiveDomainGroup* group, bool host,
                                    unsigned mask, QVConnectCancel* cancel) {
  unsigned extra = 0;
  SignalQueryStreamFlags(&extra);
  mask |= extra;
  unsigned opened = 0;
  QVStreamHub* hub = nullptr;
  if (group) {
    hub = host ? group->OpenHostChannels(mask, &opened) : group->SetupChannels(mask, &opened);
  } else if (domain && host) {
    hub = cancel ? domain->OpenHostChannels(mask, &opened, *cancel) : domain->OpenHostChannels(mask, &opened);
  } else if (domain) {
    hub = cancel ? domain->SetupChannels(mask, &opened, *cancel) : domain->SetupChannels(mask, &opened);
  }
  if (!hub) opened = 0;
  SignalStreamsOpened(opened);
  return hub;
}

void QVBroker::ReleaseStreamHub(QVStreamHub* hub) {
  if (hub) hub->Release();
}

QVStream* QVBroker::GetAuthChannel(BelongingsRecord& peer) {
  auto* domain = static_cast<QVLiveDomain*>(peer.DomainHandle);
  QVStream* channel = domain ? domain->GetPeerAuthChannel(peer) : nullptr;
  if (!channel) LOG_TAG(LS_INFO, "GetAuthChannel") << "Can not contact Peer";
  return channel;
}

// ---- Host side ----

void QVBroker::OnReceipt(QVLiveDomain* domain, QVStream* stream) {
  if (!stream) return;
  // The broker owns the accepted stream from here: whatever happens it is
  // closed and let go when the exchange is over.
  HeldStream held(stream);
  LOG_TAG(LS_INFO, "OnReceipt") << "Authentication - Read authentication challenge";
  Header header;
  std::vector<uint8_t> payload;
  if (!ReadMessage(stream, &header, &payload)) return;

  std::vector<uint8_t> reply;
  bool answer = false;
  if (header.type == Header::kTypeAuthRequest) {
    answer = HandleAuth(domain, stream, &header, payload, &reply);
  } else if (header.type == Header::kTypeCommand) {
    answer = HandleOtherMessage(&header, payload, &reply);
  } else {
    LOG_TAG(LS_INFO, "OnReceipt") << "message type " << header.type << " is not answered";
  }
  if (answer) WriteAnswer(stream, header, reply);
}

bool QVBroker::ReadMessage(QVStream* stream, Header* header, std::vector<uint8_t>* payload) {
  // One budget for the whole message: a peer that trickles its bytes holds
  // its connection no longer than one that sends nothing.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kRequestBudgetSeconds);
  uint8_t header_bytes[Header::kSize] = {};
  size_t read = 0;
  if (!ReadAllBefore(stream, header_bytes, sizeof(header_bytes), &read, deadline)) {
    // A peer that connects and leaves without a word is no error.
    if (read > 0) LOG_TAG(LS_ERROR, "OnReceipt") << "Authentication - Read auth msg error";
    return false;
  }
  Header::FromBytes(header_bytes, read, header);
  payload->assign(header->length, 0);
  if (!ReadAllBefore(stream, payload->data(), payload->size(), &read, deadline)) {
    LOG_TAG(LS_ERROR, "OnReceipt") << "Authentication - Read auth msg error";
    return false;
  }
  return true;
}

bool QVBroker::HandleAuth(QVLiveDomain* domain, QVStream* stream, Header* header,
                          const std::vector<uint8_t>& payload, std::vector<uint8_t>* reply) {
  // The answer uses the form of the request.
  std::unique_ptr<AuthMsgTranslator> translator = AuthMsgTranslator::ForFormat(header->format);
  Broker_MSG_Auth request;
  Broker_MSG_Auth answer;
  if (!translator->Parse(AuthMsgTranslator::kRequest, &request, payload.data(), payload.size())) {
    // Nothing half-read is checked: a request that does not decode carries
    // no credentials and is refused as such.
    LOG_TAG(LS_ERROR, "OnReceipt") << "Authentication - the request does not decode";
    answer.Payload.AuthResponse.Accept = Broker_MSG_Auth::PayloadType::kAuthenticationFailed;
  } else {
    answer.Payload.AuthResponse.Accept = CheckRequest(domain, stream, &request.Payload.AuthRequest,
                                                      &answer.Payload.AuthResponse);
  }

  std::unique_ptr<buzz::XmlElement> channel_info(domain ? domain->GetChannelInfo() : nullptr);
  if (translator->Serialize(AuthMsgTranslator::kResponse, answer, reply, channel_info.get()) < 0 ||
      reply->size() > Header::kMaxPayloadBytes) {
    LOG_TAG(LS_ERROR, "OnReceipt") << "Authentication - the answer cannot be encoded";
    return false;
  }
  header->type = Header::kTypeAuthAnswer;
  header->length = static_cast<uint16_t>(reply->size());
  return true;
}

uint8_t QVBroker::CheckRequest(QVLiveDomain* domain, QVStream* stream, AuthRequest* request,
                               AuthResponse* response) {
  bool ok = false;
  SignalVerifyRequest(request, &ok);
  if (!ok) {
    LOG(LS_INFO) << "Authentication failed";
    return Broker_MSG_Auth::PayloadType::kAuthenticationFailed;
  }
  response->Accept = Broker_MSG_Auth::PayloadType::kAccepted;
  SignalCheckPeerRequest(request, response, &ok);
  if (!ok) return Broker_MSG_Auth::PayloadType::kRefused;
  // The feature is agreed: the host produces it unless the peer pushes it.
  if (domain) domain->SetProducing(!IsPushedFeature(request->RequestFeature));
  SignalPeerAuthenticated(domain, stream);
  SignalPeerAuthRequest(domain, request, response, &ok);
  // A feature that could not be set up serves nobody: say so.
  if (!ok) return Broker_MSG_Auth::PayloadType::kRefused;
  return response->Accept;
}

bool QVBroker::HandleOtherMessage(Header* header, const std::vector<uint8_t>& payload,
                                  std::vector<uint8_t>* reply) {
  const uint16_t received_type = header->type;
  SignalOtherMessage(*header, payload.data(), payload.size(), reply);
  // Nobody handled it: there is nothing to answer.
  if (header->type == received_type && reply->empty()) return false;
  if (reply->size() > Header::kMaxPayloadBytes) return false;
  // The length sent is always that of the reply that follows.
  header->length = static_cast<uint16_t>(reply->size());
  return true;
}

void QVBroker::WriteAnswer(QVStream* stream, const Header& header,
                           const std::vector<uint8_t>& reply) {
  LOG_TAG(LS_INFO, "OnReceipt") << "Authentication - Send authentication info to target";
  Header answer;
  answer.type = header.type;
  answer.format = Header::kFormatFixed;
  answer.length = header.length;
  if (!WriteMessage(stream, answer, reply, kWriteTimeoutSeconds)) {
    LOG_TAG(LS_INFO, "OnReceipt") << "Authentication - Send auth reponse error";
  }
}

// ---- Host service ----

void QVBroker::AddDomain(QVLiveDomain* domain) {
  if (!domain) return;
  talk_base::CritScope scope(&lock_);
  if (std::find(domains_.begin(), domains_.end(), domain) != domains_.end()) return;
  domains_.push_back(domain);
  if (std::shared_ptr<QVPeerReception> reception = domain->GetPeerReception()) {
    reception->SignalStreamAccepted.connect(this, &QVBroker::OnReceipt);
  }
  if (running_) StartReception(domain);
}

void QVBroker::RemoveDomain(QVLiveDomain* domain) {
  talk_base::CritScope scope(&lock_);
  auto it = std::find(domains_.begin(), domains_.end(), domain);
  if (it == domains_.end()) return;
  if (running_) StopReception(domain);
  if (std::shared_ptr<QVPeerReception> reception = domain->GetPeerReception()) {
    reception->SignalStreamAccepted.disconnect(this);
  }
  domains_.erase(it);
}

void QVBroker::Start() {
  talk_base::CritScope scope(&lock_);
  for (QVLiveDomain* domain : domains_) StartReception(domain);
  running_ = true;
}

void QVBroker::Stop() {
  talk_base::CritScope scope(&lock_);
  if (!running_) return;
  for (QVLiveDomain* domain : domains_) StopReception(domain);
  running_ = false;
}

bool QVBroker::IsRunning() const {
  talk_base::CritScope scope(&lock_);
  return running_;
}

void QVBroker::StartReception(QVLiveDomain* domain) {
  if (std::shared_ptr<QVPeerReception> reception = domain->GetPeerReception()) reception->Start();
}

void QVBroker::StopReception(QVLiveDomain* domain) {
  if (std::shared_ptr<QVPeerReception> reception = domain->GetPeerReception()) reception->Stop();
}
