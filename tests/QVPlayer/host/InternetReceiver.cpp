// The receiving client of the internet play tests, run on the second test
// host: it logs in to the account's internet domain and serves its host
// side with the system's own broker, which authenticates the sender over
// the call's control channel; what the player would do with an accepted
// pushed feature (a consumer that nothing in the system provides) is done
// here: the call's streams are read as a receiver reads them. The answer
// agrees to the sender's options and picture size (or --video-width x
// --video-height when given) and to its requirements (and those of
// --answer-requirements). It reports "key=value" lines on stdout, writes
// the pictures to --out and the sound frames, one after the other, to
// --sound-out. With --hold-answer-ms it takes the first request and holds
// its answer that long, as a receiver that stops answering.
//
// It serves --requests requests (1 by default) one after the other and
// reports each as "request<n>=accepted", "refused" or "held", then, once
// its call is over on this side too, "calls_left<n>=0" ("some" when it is
// not within a bound). With --user and --password it lets in only those
// credentials (anyone without them). With --hang-up-when it ends the first
// accepted call itself once the file it names appears (the sender has the
// answer then and sets up its channels). It waits for the relay host's
// relay before serving unless "--wait-relay 0".
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/Broker_MSG_Auth.h"
#include "QVPlayer/JingleDomain/QVJingleDomain.h"
#include "QVPlayer/JingleDomain/QVJingleDomainConfiguration.h"
#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "QVPlayer/JingleDomain/QVJingleStreamHub.h"
#include "QVPlayer/QVBroker.h"
#include "QVPlayer/QVStreamRef.h"
#include "QVPlayer/QVStreamType.h"
#include "base/MessageDigest.h"
#include "tests/QVPlayer/host/JingleCallCount.h"
#include "tests/QVPlayer/host/SessionPeerSupport.h"

namespace {

using sessionpeer::Arguments;
using sessionpeer::Report;
using sessionpeer::WaitUntil;

constexpr int kWaitMs = 60000;
constexpr int kPlayWaitMs = 180000;
// The sender's end of a call reaches this side within it, even that of a
// sender that first waits out an answer held back (15 s).
constexpr int kCallEndWaitMs = 45000;

// The broker's host-side decisions: every sender of the account with the
// credentials (any, when none are given) is let in and gets what it asks
// for, at the picture size given. Each request's outcome is queued for the
// serving loop.
class Acceptor : public sigslot::has_slots<> {
 public:
  enum class Outcome { kNone, kAccepted, kRefused, kHeld };

  explicit Acceptor(const Arguments& arguments)
      : user_(arguments.Get("user")),
        password_digest_(talk_base::MessageDigest::Md5Hex(arguments.Get("password"))),
        width_(uint16_t(arguments.Number("video-width", 0))),
        height_(uint16_t(arguments.Number("video-height", 0))),
        requirements_(uint32_t(arguments.Number("answer-requirements", 0))),
        hold_answer_ms_(int(arguments.Number("hold-answer-ms", 0))) {}

  void Verify(QVBroker::AuthRequest* request, bool* ok) {
    *ok = user_.empty() || (Broker_MSG_Auth::TextOf(request->UserName) == user_ &&
                            Broker_MSG_Auth::TextOf(request->Password) == password_digest_);
    if (!*ok) Queue(Outcome::kRefused);
  }
  void Check(QVBroker::AuthRequest* request, QVBroker::AuthResponse* response, bool* ok) {
    response->Options = request->Options;
    response->Requirements = request->Requirements | requirements_;
    const uint16_t width = width_ ? width_ : request->VideoWidth;
    const uint16_t height = height_ ? height_ : request->VideoHeight;
    response->VideoSize = uint32_t(width) << 16 | height;
    Report("video_size", std::to_string(width) + "x" + std::to_string(height));
    response->DeviceID = 1;
    *ok = true;
  }
  void Serve(QVLiveDomain*, QVBroker::AuthRequest* request, QVBroker::AuthResponse*, bool* ok) {
    Report("request_feature", std::to_string(request->RequestFeature));
    *ok = true;
    if (hold_answer_ms_ > 0 && !held_.exchange(true)) {
      // Told at once: the serving loop follows the call while its answer waits.
      Queue(Outcome::kHeld);
      std::this_thread::sleep_for(std::chrono::milliseconds(hold_answer_ms_));
      return;
    }
    Queue(Outcome::kAccepted);
  }
  // The oldest outcome not yet taken; kNone when none came in time.
  Outcome Next() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(kPlayWaitMs), [this] { return !outcomes_.empty(); }))
      return Outcome::kNone;
    const Outcome next = outcomes_.front();
    outcomes_.pop_front();
    return next;
  }

 private:
  void Queue(Outcome outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.push_back(outcome);
    changed_.notify_all();
  }

  const std::string user_;
  const std::string password_digest_;
  const uint16_t width_;
  const uint16_t height_;
  const uint32_t requirements_;
  const int hold_answer_ms_;
  std::atomic<bool> held_{false};
  std::mutex mutex_;  // guards outcomes_
  std::condition_variable changed_;
  std::deque<Outcome> outcomes_;
};

// Reads sound frames as a receiver does (header, then payload) into `out`
// until `stop`, counting them.
void ReadSound(QVStream* audio, std::ofstream* out, const std::atomic<bool>* stop, std::atomic<int>* frames) {
  std::vector<char> payload;
  while (!stop->load()) {
    uint8_t header[8];
    size_t read = 0;
    int error = 0;
    talk_base::StreamResult result = audio->ReadWithTimeout(header, sizeof header, &read, &error, 0, 200000);
    if (result == talk_base::SR_ERROR || result == talk_base::SR_EOS) return;
    if (result != talk_base::SR_SUCCESS || read != sizeof header) continue;
    const uint32_t length = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                            uint32_t(header[3]) << 24;
    if (length == 0) continue;
    payload.resize(length);
    if (audio->ReadWithTimeout(payload.data(), length, &read, &error, 0, 200000) != talk_base::SR_SUCCESS) return;
    out->write(payload.data(), static_cast<std::streamsize>(read));
    ++*frames;
  }
}

// Reads the pictures, then the sound until enough came; the sender ends
// the call afterwards, which must end every channel here.
int Receive(QVJingleDomain* domain, const Arguments& arguments) {
  QVStreamHub* hub = domain->OpenHostChannels(0, nullptr);
  Report("channels", hub ? "1" : "0");
  if (!hub) return 1;
  int pictures = 0;
  std::atomic<int> sound_frames{0};
  {
    QVStreamRef video = hub->GetStream(QVStreamType_VideoSub0);
    QVStreamRef pace = hub->GetStream(QVStreamType_Alias2048);
    QVStreamRef audio = hub->GetStream(QVStreamType_Audio);
    std::atomic<bool> stop{false};
    std::ofstream sound_out(arguments.Get("sound-out", "/dev/null"), std::ios::binary);
    std::thread sound;
    if (audio) sound = std::thread(ReadSound, audio.get(), &sound_out, &stop, &sound_frames);
    if (video && pace) {
      video->SetTimeout(10);
      std::ofstream out(arguments.Get("out", "/dev/null"), std::ios::binary);
      pictures = sessionpeer::ReadPictures(video.get(), pace.get(), int(arguments.Number("pictures", 10)), &out);
    }
    Report("pictures", std::to_string(pictures));
    const int sound_wait_ms = int(arguments.Number("sound-wait-ms", 0));
    const int wanted_frames = int(arguments.Number("sound-frames", 1));
    if (sound_wait_ms > 0) WaitUntil([&] { return sound_frames.load() >= wanted_frames; }, sound_wait_ms);
    Report("sound_frames", std::to_string(sound_frames.load()));
    stop = true;
    if (sound.joinable()) sound.join();
  }
  // The sender stops the play: its call ends on both sides.
  auto* call_hub = static_cast<qvjingle::QVJingleStreamHub*>(hub);
  const bool ended = call_hub->WaitUntilNoChannels(std::chrono::milliseconds(kPlayWaitMs));
  Report("channels_left", ended ? "0" : "some");
  domain->ReleaseStreamHub(hub);
  return 0;
}

// Ends the accepted call once the file `when` appears, as a receiver that
// hangs up.
int HangUp(QVJingleDomain* domain, const std::string& when) {
  QVStreamHub* hub = domain->OpenHostChannels(0, nullptr);
  const bool told = hub && WaitUntil([&] { return access(when.c_str(), F_OK) == 0; }, kPlayWaitMs);
  Report("hung_up", told ? "1" : "0");
  if (hub) domain->ReleaseStreamHub(hub);
  return told ? 0 : 1;
}

// The requests in turn, each followed to the end of its call here; 0 when
// every one came and was served.
int ServeRequests(QVJingleDomain* domain, QVJinglePeerService* service, Acceptor* acceptor,
                  const Arguments& arguments) {
  sessionpeer::JingleCallCount calls(service);
  const int requests = int(arguments.Number("requests", 1));
  std::string hang_up_when = arguments.Get("hang-up-when");
  int exit_code = 0;
  for (int request = 1; request <= requests; ++request) {
    const std::string number = std::to_string(request);
    const Acceptor::Outcome outcome = acceptor->Next();
    if (outcome == Acceptor::Outcome::kNone) {
      Report("request" + number, "none");
      return 1;
    }
    const bool accepted = outcome == Acceptor::Outcome::kAccepted;
    Report("request" + number, accepted                                  ? "accepted"
                               : outcome == Acceptor::Outcome::kRefused ? "refused"
                                                                        : "held");
    if (accepted && !hang_up_when.empty()) {
      exit_code |= HangUp(domain, hang_up_when);
      hang_up_when.clear();
    } else if (accepted) {
      exit_code |= Receive(domain, arguments);
    }
    Report("calls_left" + number, calls.NoneLeftWithin(kCallEndWaitMs) ? "0" : "some");
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  const Arguments arguments = sessionpeer::Parse(argc, argv);
  sessionpeer::PostOption(QVJingleDomainConfiguration::kServerHostKey, QVObj(arguments.Get("xmpp-server")));
  sessionpeer::PostOption(QVJingleDomainConfiguration::kServerPortKey,
                          QVObj(int32_t(arguments.Number("xmpp-port", 5222))));
  sessionpeer::PostOption(QVJingleDomainConfiguration::kCaFileKey, QVObj(arguments.Get("ca-file")));
  int exit_code = 1;
  QVJingleDomain domain;
  Acceptor acceptor(arguments);
  {
    QVBroker broker;
    broker.SignalVerifyRequest.connect(&acceptor, &Acceptor::Verify);
    broker.SignalCheckPeerRequest.connect(&acceptor, &Acceptor::Check);
    broker.SignalPeerAuthRequest.connect(&acceptor, &Acceptor::Serve);
    domain.Init();
    domain.Login(arguments.Get("account"), arguments.Get("account-password"));
    const bool logged_in = WaitUntil([&] { return domain.GetStatus() == QVDomainStatus_LoggedIn; }, kWaitMs);
    Report("logged_in", logged_in ? "1" : "0");
    auto service = std::static_pointer_cast<QVJinglePeerService>(domain.GetPeerReception());
    bool ready = logged_in && service;
    if (arguments.Number("wait-relay", 1) != 0) {
      ready = ready && WaitUntil([&] { return service->relay_known(); }, kWaitMs);
      Report("relay", ready ? "1" : "0");
    }
    if (ready) {
      broker.AddDomain(&domain);
      broker.Start();
      Report("ready", "1");
      exit_code = ServeRequests(&domain, service.get(), &acceptor, arguments);
      broker.Stop();
      broker.RemoveDomain(&domain);
    }
  }
  domain.Logout();
  return exit_code;
}
