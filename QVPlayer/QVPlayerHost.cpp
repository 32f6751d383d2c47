#include "QVPlayer/QVPlayer.h"

#include <memory>
#include <vector>

#include "QVPlayer/AnswerMessageData.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/CommandMsgTranslator.h"
#include "QVPlayer/QVBroker.h"
#include "QVPlayer/QVConnectCancel.h"
#include "QVPlayer/QVHostPeerPinning.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "QVPlayer/QVPlayerFeature.h"
#include "QVPlayer/QVStreamHub.h"
#include "base/LogMessage.h"
#include "base/MessageDigest.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"

// The player's host side: the broker's slots for a peer that connects to
// one of this host's receptions (the credential and feature checks, serving
// the feature on the execution thread, authorised commands), and the
// refusal of peer requests while the host service stops.

namespace {

using AuthRequest = Broker_MSG_Auth::PayloadType::AuthRequestType;
using AuthResponse = Broker_MSG_Auth::PayloadType::AuthResponseType;

// How a peer's RequestFeature is served: the kind it occupies (one feature
// of a kind at a time) and how the feature is made.
struct HostFeatureKind {
  uint32_t code;
  FacilityType type;
  const char* factory_name;  // null: created by type
};

const HostFeatureKind kHostFeatureKinds[] = {
    {1, FacilityType_DesktopFeature, nullptr},
    {2, FacilityType_CameraFeature, nullptr},
    {4, FacilityType_DesktopFeature, "QV_Feature_PushDesktop"},
    {8, FacilityType_CameraFeature, "QV_Feature_PushCam"},
    {16, FacilityType_ImageCastFeature, nullptr},
};

const HostFeatureKind* FindHostFeatureKind(uint32_t code) {
  for (const HostFeatureKind& kind : kHostFeatureKinds) {
    if (kind.code == code) return &kind;
  }
  return nullptr;
}

// The stream a peer has just authenticated on, from the broker's
// SignalPeerAuthenticated to its SignalPeerAuthRequest: both run on the
// same reception thread, one right after the other.
thread_local QVStream* t_authenticated_stream = nullptr;

QVObjMap ErrorResult(int32_t code) {
  QVObjMap results;
  results["ErrorCode"] = QVObj(code);
  return results;
}

}  // namespace

bool QVPlayer::CheckCredentials(const std::string& user, const std::string& password) {
  QVPlayerConfiguration& config = QVPlayerConfiguration::Instance();
  const std::string account = config.GetText(QVPlayerConfiguration::kDesktopUserName);
  const std::string secret = config.GetText(QVPlayerConfiguration::kDesktopPassword);
  if (account.empty() || secret.empty()) return false;
  if (user != account) return false;
  return password == secret || password == talk_base::MessageDigest::Md5Hex(secret);
}

void QVPlayer::OnCheckCredentials(AuthRequest* request, bool* ok) {
  if (!request || !ok) return;
  *ok = CheckCredentials(Broker_MSG_Auth::TextOf(request->UserName),
                         Broker_MSG_Auth::TextOf(request->Password));
}

void QVPlayer::OnPeerRequestCheck(AuthRequest* request, AuthResponse* response, bool* ok) {
  if (!request || !response || !ok) return;
  response->Unnamed1 = 1;
  response->Unnamed2 = 0;
  *ok = false;
  QVPlayerFeature* feature = CreateRegisteredHostFeature(request->RequestFeature);
  if (!feature) return;
  response->Accept = Broker_MSG_Auth::PayloadType::kAccepted;
  response->DeviceID = static_cast<uint16_t>(bulletin_board_.m_DeviceID);
  if (!AgreeHostFeature(feature, request, response)) {
    UnregisterFeature(feature);
    delete feature;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(host_features_mutex_);
    checked_features_[FindHostFeatureKind(request->RequestFeature)->type] = feature;
  }
  *ok = true;
}

QVPlayerFeature* QVPlayer::CreateRegisteredHostFeature(uint32_t request_feature) {
  const HostFeatureKind* kind = FindHostFeatureKind(request_feature);
  if (!kind) return nullptr;
  FacilityRegistry* registry = FacilityRegistry::Instance();
  // Nothing is made for a busy kind: making a desktop feature may switch
  // display modes. The registration below settles a race for the kind.
  if (registry->GetObject(kind->type)) return nullptr;
  void* created = kind->factory_name ? registry->Create(kind->factory_name) : registry->Create(kind->type);
  auto* feature = static_cast<QVPlayerFeature*>(created);
  if (!feature) {
    LOG_TAG(LS_ERROR, "OnPeerRequestCheck") << "Feature not support";
    return nullptr;
  }
  if (!registry->RegisterObjectIfTypeFree(kind->type, feature->GetFacilityName(), feature)) {
    delete feature;
    return nullptr;
  }
  return feature;
}

bool QVPlayer::AgreeHostFeature(QVPlayerFeature* feature, AuthRequest* request,
                                AuthResponse* response) {
  int width = request->VideoWidth;
  int height = request->VideoHeight;
  const bool has_size = feature->QueryVideoSize(request->UsingServerVideoDim != 0, &width, &height);
  if (!IsServablePictureSize(width, height)) {
    LOG_TAG(LS_WARNING, "OnPeerRequestCheck") << "picture size " << width << " x " << height
                                              << " is refused";
    return false;
  }
  response->VideoSize =
      has_size ? (static_cast<uint32_t>(width) << 16) | static_cast<uint32_t>(height) : 0;
  request->VideoWidth = static_cast<uint16_t>(width);
  request->VideoHeight = static_cast<uint16_t>(height);

  if (request->Default) {
    request->Options = feature->GetDefaultOptions();
    response->Options = request->Options;
  } else {
    response->Options = feature->GetSupportedOptions() & request->Options;
    // The feature is served with the options agreed, never with more.
    request->Options = response->Options;
  }

  unsigned agreed = 0;
  if (!feature->SetRequirement(request->Requirements, &agreed)) return false;
  response->Requirements = agreed;
  return true;
}

bool QVPlayer::IsServablePictureSize(int width, int height) {
  // Width 0 asks for no particular size.
  if (width == 0) return true;
  return width > 0 && height > 0 && width <= kMaxPeerPictureSide && height <= kMaxPeerPictureSide;
}

void QVPlayer::OnPeerAuthenticated(QVLiveDomain* /*domain*/, QVStream* accepted) {
  // Pinned on the execution thread just before its host streams open, so a
  // peer that authenticates meanwhile cannot take another session's place.
  t_authenticated_stream = accepted;
}

void QVPlayer::OnPeerAuthRequest(QVLiveDomain* domain, AuthRequest* request,
                                 AuthResponse* /*response*/, bool* ok) {
  if (!request || !ok) return;
  auto completion = std::make_shared<AnswerCompletion>();
  // The stream stays open while this thread waits below.
  PeerServeArgs args{domain, t_authenticated_stream, request->RequestFeature, request->Options,
                     request->VideoWidth, request->VideoHeight};
  t_authenticated_stream = nullptr;
  bool posted = false;
  {
    std::lock_guard<std::mutex> lock(host_requests_mutex_);
    if (!host_requests_closed_ && closed_host_domains_.count(domain) == 0) {
      waiting_host_requests_[completion.get()] = domain;
      execution_thread_->Post(this, MSG_PEER_AUTH_REQUEST,
                              new AnswerMessageData<PeerServeArgs>(completion, args));
      posted = true;
    }
  }
  if (!posted) {
    // The host service (or the domain) has stopped: refused at once, and
    // this thread lets the checked feature go, as no message will.
    DropCheckedFeature(request->RequestFeature);
    *ok = false;
    LOG_TAG(LS_INFO, "OnPeerAuthRequest") << "the peer's request is refused";
    return;
  }
  // Completed by the execution thread, by a stop (refused), or by the
  // payload when it is dropped unhandled: this wait always ends.
  *ok = completion->Wait();
  {
    std::lock_guard<std::mutex> lock(host_requests_mutex_);
    waiting_host_requests_.erase(completion.get());
  }
  if (!*ok) LOG_TAG(LS_INFO, "OnPeerAuthRequest") << "the peer's request is refused";
}

void QVPlayer::CloseHostRequests(QVLiveDomain* domain) {
  std::lock_guard<std::mutex> lock(host_requests_mutex_);
  if (domain) {
    closed_host_domains_.insert(domain);
  } else {
    host_requests_closed_ = true;
  }
  for (const auto& waiting : waiting_host_requests_) {
    if (!domain || waiting.second == domain) waiting.first->Complete(false);
  }
}

void QVPlayer::OpenHostRequests(QVLiveDomain* domain) {
  std::lock_guard<std::mutex> lock(host_requests_mutex_);
  if (domain) {
    closed_host_domains_.erase(domain);
  } else {
    host_requests_closed_ = false;
  }
}

void QVPlayer::StopHostReceptions() {
  CloseHostRequests(nullptr);
  broker_->Stop();
}

void QVPlayer::RemoveHostDomain(QVLiveDomain* domain) {
  CloseHostRequests(domain);
  broker_->RemoveDomain(domain);
}

QVPlayerFeature* QVPlayer::TakeCheckedFeature(uint32_t request_feature) {
  const HostFeatureKind* kind = FindHostFeatureKind(request_feature);
  if (!kind) return nullptr;
  QVPlayerFeature* feature = nullptr;
  {
    std::lock_guard<std::mutex> lock(host_features_mutex_);
    auto checked = checked_features_.find(kind->type);
    if (checked == checked_features_.end()) return nullptr;
    feature = checked->second;
    checked_features_.erase(checked);
  }
  // Only a feature still registered for its kind is alive and unserved.
  if (FacilityRegistry::Instance()->GetObject(kind->type) != static_cast<void*>(feature)) {
    return nullptr;
  }
  return feature;
}

void QVPlayer::DropCheckedFeature(uint32_t request_feature) {
  QVPlayerFeature* feature = TakeCheckedFeature(request_feature);
  if (!feature) return;
  UnregisterFeature(feature);
  // Never initialised, so nothing of it is queued anywhere.
  delete feature;
}

void QVPlayer::DropAllCheckedFeatures() {
  for (const HostFeatureKind& kind : kHostFeatureKinds) DropCheckedFeature(kind.code);
}

size_t QVPlayer::CountCheckedHostFeatures() {
  std::lock_guard<std::mutex> lock(host_features_mutex_);
  return checked_features_.size();
}

void QVPlayer::HandlePeerAuthRequest(talk_base::Message* msg) {
  auto* data = static_cast<AnswerMessageData<PeerServeArgs>*>(msg->pdata);
  const PeerServeArgs args = data->args();
  // A stop refused the request while it waited here: nobody is served, and
  // the kind is free again.
  if (data->completion().IsCompleted()) {
    DropCheckedFeature(args.request_feature);
    return;
  }
  QVPlayerFeature* feature = TakeCheckedFeature(args.request_feature);
  if (!feature) {
    data->completion().Complete(false);
    return;
  }
  feature->SetOptions(args.options);
  feature->SetVideoSize(args.video_width, args.video_height);
  if (!feature->Init(execution_thread_, true, &bulletin_board_)) {
    data->completion().Complete(false);
    UnregisterFeature(feature);
    DeleteFeature(feature);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(host_features_mutex_);
    host_features_.insert(feature);
  }
  if (!args.accepted || !QVHostPeerPinning::PinPeer(args.domain, args.accepted)) {
    LOG_TAG(LS_WARNING, "OnMessage") << "the peer's address cannot be pinned";
  }
  // The reception thread answers the peer now, while the streams open here.
  data->completion().Complete(true);
  if (ServeHostFeature(args.domain, feature)) return;
  LOG_TAG(LS_INFO, "OnMessage") << "Player notify UI feature exiting";
  PostCheckPoint(3);
  EndHostSession(feature);
}

bool QVPlayer::ServeHostFeature(QVLiveDomain* domain, QVPlayerFeature* feature) {
  broker_->SignalQueryStreamFlags.connect(feature, &QVPlayerFeature::QueryStreamFlags);
  broker_->SignalStreamsOpened.connect(feature, &QVPlayerFeature::OnStreamsOpened);
  const unsigned flags = feature->GetRequirementFlags();
  // A stop of the host service cuts this wait short from its own thread.
  const std::shared_ptr<QVConnectCancel> cancel = HostSetupCancel();
  QVStreamHub* hub = broker_->OpenHostChannels(domain, StreamMaskFor(flags), cancel.get());
  if (hub) {
    feature->SetStreamHub(hub);
    AttachServices(feature, hub, flags);
    feature->SignalStateChanged.connect(this, &QVPlayer::OnFeatureEvent);
    feature->StartStreaming();
  }
  broker_->SignalQueryStreamFlags.disconnect(feature);
  broker_->SignalStreamsOpened.disconnect(feature);
  return hub != nullptr;
}

void QVPlayer::CancelHostSetups() { HostSetupCancel()->Cancel(); }

void QVPlayer::RenewHostSetupCancel() {
  std::lock_guard<std::mutex> lock(host_setup_mutex_);
  if (host_setup_cancel_->IsCancelled()) host_setup_cancel_ = std::make_shared<QVConnectCancel>();
}

std::shared_ptr<QVConnectCancel> QVPlayer::HostSetupCancel() {
  std::lock_guard<std::mutex> lock(host_setup_mutex_);
  return host_setup_cancel_;
}

void QVPlayer::EndHostSession(QVPlayerFeature* feature) {
  {
    std::lock_guard<std::mutex> lock(host_features_mutex_);
    host_features_.erase(feature);
  }
  // Streams first, so that no stop below waits on the peer.
  QVStreamHub* hub = feature->GetStreamHub();
  if (hub) hub->CloseAll();
  feature->Stop();
  DetachServices(hub);
  if (hub) broker_->ReleaseStreamHub(hub);
  UnregisterFeature(feature);
  DeleteFeature(feature);
}

bool QVPlayer::IsHostFeature(QVPlayerFeature* feature) {
  std::lock_guard<std::mutex> lock(host_features_mutex_);
  return host_features_.count(feature) != 0;
}

size_t QVPlayer::CountHostFeatures() {
  std::lock_guard<std::mutex> lock(host_features_mutex_);
  return host_features_.size();
}

void QVPlayer::UnregisterFeature(QVPlayerFeature* feature) {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  const std::string name = feature->GetFacilityName();
  // Only the feature's own registration goes.
  if (registry->GetObject(name) == static_cast<void*>(feature)) {
    registry->UnregisterObject(static_cast<FacilityType>(feature->GetFacilityType()), name);
  }
}

void QVPlayer::OnPeerAuthorizedCommand(Broker_MSG_Auth::HeaderType& header, const uint8_t* payload,
                                       size_t length, std::vector<uint8_t>* reply) {
  const char* const tag = "OnPeerAuthorizedCommand";
  CommandMsgTranslator* translator = command_manager_ ? command_manager_->GetTranslator() : nullptr;
  if (!translator || !reply) return;
  std::string name;
  std::string user;
  std::string password;
  QVObjMap arguments;
  QVObjMap results;
  bool want_return = false;
  if (!translator->ParseAuthorized(CommandMsgTranslator::kCommand, payload, length, &name,
                                   &arguments, &want_return, &user, &password)) {
    LOG_TAG(LS_ERROR, tag) << "Parse Command Msg error!";
    results = ErrorResult(CommandManager::kErrorUndecodable);
  } else if (!CheckCredentials(user, password)) {
    LOG_TAG(LS_ERROR, tag) << "Authorized Command Msg error - Authentication failed !";
    results = ErrorResult(CommandManager::kErrorAuthentication);
  } else if (!command_manager_->Dispatch(name, arguments, results)) {
    results = ErrorResult(CommandManager::kErrorNoHandler);
  }
  reply->clear();
  // The peer hears an answer whatever its return flag says.
  if (translator->SerializeAuthorized(CommandMsgTranslator::kReturn, name, results, want_return,
                                      reply, user, password) < 0) {
    LOG_TAG(LS_ERROR, tag) << "the return cannot be encoded";
    reply->clear();
    return;
  }
  LOG_TAG(LS_INFO, tag) << "Return Command to caller";
  header.type = Broker_MSG_Auth::HeaderType::kTypeCommandReturn;
  header.length = static_cast<uint16_t>(reply->size());
}
