// The requesting player of the host-session tests, run on the second test
// host: it asks the host's reception for a feature (or sends it one
// authorised command, well formed or raw text) with the credentials it is
// given and reports what happened as "key=value" lines on stdout. An
// accepted desktop session's pictures are written, as they arrive, to the
// output file.
//
// With "--half-request 1" it sends half an authentication request and the
// rest only when told (see RunHalfRequest).
//
// On the LAN (the default) the host is --host; with "--domain jingle" the
// player logs in to the internet domain (--xmpp-server, --ca-file,
// --account, --account-password) and asks the first other client of the
// account that its tracer reports.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/Broker_MSG_Auth.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/CommandMsgTranslator.h"
#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"
#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "QVPlayer/QVBroker.h"
#include "QVPlayer/QVCommandHandler.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPeerTracer.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamHub.h"
#include "QVPlayer/QVStreamType.h"
#include "QVPlayer/XMLAuthMsgTranslator.h"
#include "base/MessageDigest.h"
#include "base/Thread.h"
#include "common/NotificationManager.h"
#include "tests/QVPlayer/host/SessionPeerSupport.h"

namespace {

using sessionpeer::Arguments;
using sessionpeer::DrainSound;
using sessionpeer::Parse;
using sessionpeer::PeerWaiter;
using sessionpeer::PostOption;
using sessionpeer::ReadExactly;
using sessionpeer::ReadPictures;
using sessionpeer::Report;
using sessionpeer::WaitUntil;

constexpr int kJingleWaitMs = 60000;
constexpr int kEndOfCallWaitMs = 30000;
const char kLanStatus[] = "QV_Notification_HostClient_Lan_Status";
const char kJingleStatus[] = "QV_Notification_HostClient_Jingle_Status";

void ReportErrorCode(const QVObjMap& results) {
  auto code = results.find("ErrorCode");
  Report("error_code", code == results.end() ? std::string("none") : std::to_string(code->second.GetInt()));
}

// Fills what the broker leaves to its owner: the feature asked for, its
// options and the picture size.
class RequestFiller : public sigslot::has_slots<> {
 public:
  RequestFiller(uint32_t feature, uint32_t options) : feature_(feature), options_(options) {}
  void Fill(BelongingsRecord*, QVBroker::AuthRequest* request) {
    request->RequestFeature = feature_;
    request->Options = options_;
    request->Default = 0;
    request->UsingServerVideoDim = 1;
  }
  void Done(BelongingsRecord*, QVBroker::AuthResponse* response) {
    Report("video_size", std::to_string(response->VideoWidth()) + "x" + std::to_string(response->VideoHeight()));
    Report("options", std::to_string(response->Options));
  }

 private:
  const uint32_t feature_;
  const uint32_t options_;
};

int RunSession(QVPlayer* player, QVLiveDomain* domain, const Arguments& arguments, BelongingsRecord* peer) {
  QVBroker* broker = player->GetBroker();
  RequestFiller filler(uint32_t(arguments.Number("feature", 1)), uint32_t(arguments.Number("options", 2)));
  broker->SignalFillAuthRequest.connect(&filler, &RequestFiller::Fill);
  broker->SignalAuthDone.connect(&filler, &RequestFiller::Done);
  broker->SetPeer(*peer);
  const int result = broker->Authenticate();
  Report("auth", std::to_string(result));
  if (result != QVBroker::kAccepted) return 0;

  // The host needs a moment between its answer and the first stream.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  QVStreamHub* hub = broker->SetupChannels(unsigned(arguments.Number("mask", 0)));
  Report("channels", hub ? "1" : "0");
  if (!hub) return 1;
  QVStreamRef video_ref = hub->GetStream(QVStreamType_VideoSub0);
  QVStreamRef pace_ref = hub->GetStream(QVStreamType_Alias2048);
  QVStreamRef audio_ref = hub->GetStream(QVStreamType_Audio);
  QVStream* video = video_ref.get();
  QVStream* audio = audio_ref.get();
  std::atomic<bool> stop{false};
  std::atomic<size_t> sound_bytes{0};
  std::thread sound;
  if (audio) sound = std::thread(DrainSound, audio, arguments.Number("sound-frames", 0) != 0, &stop, &sound_bytes);
  int pictures = 0;
  if (video && pace_ref) {
    video->SetTimeout(10);
    std::ofstream out(arguments.Get("out", "/dev/null"), std::ios::binary);
    pictures = ReadPictures(video, pace_ref.get(), int(arguments.Number("pictures", 10)), &out);
  }
  Report("pictures", std::to_string(pictures));
  if (arguments.Number("sound-wait-ms", 0) > 0) {
    WaitUntil([&] { return sound_bytes.load() > 0; }, int(arguments.Number("sound-wait-ms", 0)));
    Report("sound_bytes", sound_bytes.load() > 0 ? "some" : "0");
  }
  // A held session keeps the host's feature busy until the test is done.
  // (or until the file --hold-until names appears).
  const unsigned long hold_ms = arguments.Number("hold-ms", 0);
  if (hold_ms > 0) {
    Report("holding", "1");
    const std::string until = arguments.Get("hold-until");
    WaitUntil([&] { return !until.empty() && access(until.c_str(), F_OK) == 0; }, int(hold_ms));
  }
  hub->CloseAll();
  stop = true;
  if (sound.joinable()) sound.join();
  video_ref = QVStreamRef();
  pace_ref = QVStreamRef();
  audio_ref = QVStreamRef();
  // An internet call's hub is kept a moment longer, to see that giving it
  // back ends every channel of the call.
  auto* call_hub = dynamic_cast<qvjingle::QVJingleStreamHub*>(hub);
  if (call_hub) call_hub->AddRef();
  broker->ReleaseStreamHub(hub);
  if (call_hub) {
    const bool ended = call_hub->WaitUntilNoChannels(std::chrono::milliseconds(kEndOfCallWaitMs));
    Report("channels_left", ended ? "0" : "some");
    call_hub->ReleaseRef();
  }
  (void)domain;
  return 0;
}

// Hears the one return of an authorised command.
class ReturnWaiter : public QVCommandHandler {
 public:
  // A return arrives as the arguments of the handler's call.
  void OnCommand(const std::string&, QVObjMap& returned, QVObjMap*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    results_ = returned;
    done_ = true;
    changed_.notify_all();
  }
  bool Wait(QVObjMap* results) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) return false;
    *results = results_;
    return true;
  }

 private:
  std::mutex mutex_;  // guards results_ and done_
  std::condition_variable changed_;
  QVObjMap results_;
  bool done_ = false;
};

int RunCommand(QVPlayer* player, const Arguments& arguments, BelongingsRecord* peer) {
  ReturnWaiter waiter;
  QVObjMap command_arguments;
  if (!player->GetCommandManager()->IssueAuthorizedCommand(*peer, arguments.Get("command"), command_arguments,
                                                           &waiter)) {
    Report("issued", "0");
    return 1;
  }
  QVObjMap results;
  if (!waiter.Wait(&results)) {
    Report("returned", "0");
    return 1;
  }
  ReportErrorCode(results);
  return 0;
}

// Sends `text` as it stands as an authorised command, as a faulty peer
// would, and reports the return.
int RunRawCommand(QVPlayer* player, QVLiveDomain* domain, const std::string& text, BelongingsRecord* peer) {
  QVStream* stream = domain->GetPeerAuthChannel(*peer);
  if (!stream) {
    Report("connected", "0");
    return 1;
  }
  stream->AddRef();
  stream->SetTimeout(10);
  Broker_MSG_Auth::HeaderType header;
  header.type = Broker_MSG_Auth::HeaderType::kTypeCommand;
  header.format = Broker_MSG_Auth::HeaderType::kFormatXml;
  header.length = static_cast<uint16_t>(text.size());
  const auto header_bytes = header.ToBytes();
  size_t written = 0;
  int error = 0;
  int exit_code = 1;
  uint8_t answer_header[Broker_MSG_Auth::HeaderType::kSize];
  Broker_MSG_Auth::HeaderType answer;
  if (stream->WriteAll(header_bytes.data(), header_bytes.size(), &written, &error) == talk_base::SR_SUCCESS &&
      stream->WriteAll(text.data(), text.size(), &written, &error) == talk_base::SR_SUCCESS &&
      ReadExactly(stream, answer_header, sizeof answer_header) &&
      Broker_MSG_Auth::HeaderType::FromBytes(answer_header, sizeof answer_header, &answer)) {
    std::vector<uint8_t> payload(answer.length);
    std::string name;
    QVObjMap results;
    bool want_return = false;
    if (ReadExactly(stream, payload.data(), payload.size()) &&
        player->GetCommandManager()->GetTranslator()->Parse(CommandMsgTranslator::kReturn, payload.data(),
                                                            payload.size(), &name, &results, &want_return)) {
      Report("answer_type", std::to_string(answer.type));
      ReportErrorCode(results);
      exit_code = 0;
    }
  }
  stream->Release();
  return exit_code;
}

// A whole authentication request for the feature asked, as the broker
// sends it (the 6-byte header and the XML form).
std::vector<uint8_t> RequestBytes(const Arguments& arguments) {
  Broker_MSG_Auth message;
  message.Header.type = Broker_MSG_Auth::HeaderType::kTypeAuthRequest;
  Broker_MSG_Auth::PayloadType::AuthRequestType& request = message.Payload.AuthRequest;
  Broker_MSG_Auth::SetText(request.UserName, arguments.Get("user"));
  Broker_MSG_Auth::SetText(request.Password, talk_base::MessageDigest::Md5Hex(arguments.Get("password")));
  request.RequestFeature = uint32_t(arguments.Number("feature", 1));
  request.Options = uint32_t(arguments.Number("options", 2));
  XMLAuthMsgTranslator translator;
  std::vector<uint8_t> payload;
  if (translator.Serialize(AuthMsgTranslator::kRequest, message, &payload, nullptr) < 0) return {};
  Broker_MSG_Auth::HeaderType header;
  header.type = Broker_MSG_Auth::HeaderType::kTypeAuthRequest;
  header.format = Broker_MSG_Auth::HeaderType::kFormatXml;
  header.length = static_cast<uint16_t>(payload.size());
  const auto header_bytes = header.ToBytes();
  std::vector<uint8_t> bytes(header_bytes.begin(), header_bytes.end());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// Sends the first half of a request, reports "half_sent", and sends the
// rest once the file --send-rest-when names appears; then reports the
// answer's Accept byte, or "none" when the host closed or said nothing.
int RunHalfRequest(QVLiveDomain* domain, const Arguments& arguments, BelongingsRecord* peer) {
  const std::vector<uint8_t> request = RequestBytes(arguments);
  QVStream* stream = domain->GetPeerAuthChannel(*peer);
  if (!stream || request.empty()) {
    Report("connected", "0");
    return 1;
  }
  stream->AddRef();
  stream->SetTimeout(10);
  const size_t half = Broker_MSG_Auth::HeaderType::kSize + (request.size() - Broker_MSG_Auth::HeaderType::kSize) / 2;
  size_t written = 0;
  int error = 0;
  std::string answer = "none";
  if (stream->WriteAll(request.data(), half, &written, &error) == talk_base::SR_SUCCESS) {
    Report("half_sent", "1");
    const std::string when = arguments.Get("send-rest-when");
    const bool go = WaitUntil([&] { return access(when.c_str(), F_OK) == 0; }, kJingleWaitMs);
    uint8_t answer_header[Broker_MSG_Auth::HeaderType::kSize];
    Broker_MSG_Auth::HeaderType header;
    if (go && stream->WriteAll(request.data() + half, request.size() - half, &written, &error) == talk_base::SR_SUCCESS &&
        ReadExactly(stream, answer_header, sizeof answer_header) &&
        Broker_MSG_Auth::HeaderType::FromBytes(answer_header, sizeof answer_header, &header)) {
      std::vector<uint8_t> payload(header.length);
      Broker_MSG_Auth message;
      XMLAuthMsgTranslator translator;
      if (ReadExactly(stream, payload.data(), payload.size()) &&
          translator.Parse(AuthMsgTranslator::kResponse, &message, payload.data(), payload.size())) {
        answer = std::to_string(message.Payload.AuthResponse.Accept);
      }
    }
  }
  Report("answer", answer);
  stream->Release();
  return 0;
}

// Logs in to the internet domain and waits for its relay, when one is
// expected, and for another client of the account: null when either does
// not come.
QVLiveDomain* OpenJingleDomain(QVPlayer* player, const Arguments& arguments, PeerWaiter* waiter,
                               BelongingsRecord* peer) {
  PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj(arguments.Get("xmpp-server")));
  PostOption(QVJingleDomainConfiguration::kServerPortKey, QVObj(int32_t(arguments.Number("xmpp-port", 5222))));
  PostOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(arguments.Get("ca-file")));
  QVLiveDomain* domain = player->GetDomain(QVJingleDomain::kFacilityName, kJingleStatus);
  if (!domain || !domain->GetPeerTracer()) return nullptr;
  domain->GetPeerTracer()->SignalPeer.connect(waiter, &PeerWaiter::OnPeer);
  player->LoginDomain(QVJingleDomain::kFacilityName, arguments.Get("account"), arguments.Get("account-password"),
                      kJingleStatus);
  const bool logged_in = WaitUntil([&] { return domain->GetStatus() == QVDomainStatus_LoggedIn; }, kJingleWaitMs);
  Report("logged_in", logged_in ? "1" : "0");
  if (!logged_in) return nullptr;
  if (arguments.Number("wait-relay", 0)) {
    auto service = std::static_pointer_cast<QVJinglePeerService>(domain->GetPeerReception());
    const bool relay = service && WaitUntil([&] { return service->relay_known(); }, kJingleWaitMs);
    Report("relay", relay ? "1" : "0");
    if (!relay) return nullptr;
  }
  const bool found = WaitUntil([&] { return waiter->Take(peer); }, kJingleWaitMs);
  Report("peer_found", found ? "1" : "0");
  return found ? domain : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = Parse(argc, argv);
  talk_base::Thread execution;
  execution.Start();
  int exit_code = 1;
  {
    QVPlayer player;
    player.Init(&execution);
    BelongingsRecord peer;
    PeerWaiter waiter;
    QVLiveDomain* domain = arguments.Get("domain") == "jingle"
                               ? OpenJingleDomain(&player, arguments, &waiter, &peer)
                               : player.GetDomain("LiveDomain_Lan", kLanStatus);
    if (domain) {
      peer.m_Address = arguments.Get("host");
      peer.m_Port = int(arguments.Number("port", 6618));
      peer.m_UserName = arguments.Get("user");
      peer.m_Password = arguments.Get("password");
      peer.m_WantedFeature = uint32_t(arguments.Number("feature", 1));
      peer.DomainHandle = domain;
      if (arguments.Number("half-request", 0)) {
        exit_code = RunHalfRequest(domain, arguments, &peer);
      } else if (!arguments.Get("raw-command").empty()) {
        exit_code = RunRawCommand(&player, domain, arguments.Get("raw-command"), &peer);
      } else if (!arguments.Get("command").empty()) {
        exit_code = RunCommand(&player, arguments, &peer);
      } else {
        exit_code = RunSession(&player, domain, arguments, &peer);
      }
    }
  }
  execution.Stop();
  return exit_code;
}
