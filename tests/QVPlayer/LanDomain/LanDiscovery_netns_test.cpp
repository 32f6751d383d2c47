// Discovery between two hosts: this host's LAN domain scans and the receiver
// emulator on host 2 answers; this host's advertiser answers scans.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/LogMessage.h"
#include "base/StreamInterface.h"
#include "base/Thread.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "common/QVNotification.h"
#include "QVPlayer/BelongingsManager.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/LanDomain/LanAdv_Message.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/LanDomain/QVLanPeerReception.h"
#include "QVPlayer/LanDomain/QVLanPeerTracer.h"
#include "QVPlayer/QVPeerTracer.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerBulletinBoard.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"

namespace {

using landisc::EmulatorEvents;
using landisc::Field;
using landisc::PeerRecorder;

// Tests both halves of LAN discovery: scanning, against an emulator process on host 2, and
// answering, against scans the test sends to its own address. While scanning, a domain is handed
// to a belongings manager, whose SignalPeer carries each record into a PeerRecorder; the emulator
// writes what it received to an events file that the test reads back, so both ends of the exchange
// can be checked. While answering, a listener on the reply port counts the datagrams that come
// back. Results arrive from other threads and another process, so the tests wait for them with a
// time limit.
constexpr int kShortScanIntervalMs = 300;

// Keeps the status values in order of arrival, with no lock and no wait. A test reads the list as
// soon as Login returns, so it relies on the signals being delivered before that. The test through
// the player, where another thread logs in, uses StatusNotifications instead.
class StatusRecorder : public sigslot::has_slots<> {
 public:
  void OnStatus(QVLiveDomain*, int status) { statuses.push_back(status); }
  std::vector<int> statuses;
};

// The player's way to its LAN domain: by facility name, then Init and Login.
class LanDiscoveryOverTheNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    // The cast is unchecked, so the name must belong to a live domain. The unique_ptr takes
    // ownership, and the assertion below stops the test if nothing was created.
    domain_.reset(static_cast<QVLiveDomain*>(FacilityRegistry::Instance()->Create("LiveDomain_Lan")));
    ASSERT_NE(domain_, nullptr);
    ASSERT_TRUE(domain_->Init());
    // Connected before any test logs in, so the list begins with the first status that Login
    // raises.
    domain_->SignalStatus.connect(&statuses_, &StatusRecorder::OnStatus);
    // Set before the scan starts, so that a change of account shows up in a round soon after it.
    domain_->GetPeerTracer()->SetInterval(kShortScanIntervalMs);
    ASSERT_TRUE(manager_.Init());
    manager_.SignalPeer.connect(&peers_, &PeerRecorder::OnPeer<QVLiveDomain>);
    events_path_ = landisc::MakeTempDir() + "/events.jsonl";
  }

  void TearDown() override {
    // The scan stops first, then the domain leaves the manager, while both still exist. TearDown
    // also runs when SetUp ended early, so domain_ may still be null here.
    manager_.StopScan();
    if (domain_) manager_.RemoveDomain(domain_.get());
  }

  // The caller owns the process object and keeps it in a local until its test ends. The emulator's
  // account is fixed, so a test decides whether a scan matches by what it logs the domain in with;
  // extra appends further emulator options.
  std::unique_ptr<qvtest::PeerProcess> StartEmulator(const std::vector<std::string>& extra = {}) {
    return std::make_unique<qvtest::PeerProcess>(
        2, landisc::EmulatorCommand("alice", "secret", events_path_, extra));
  }

  // Compares the address alone, so a wait with this test passes over records that came from
  // anywhere else.
  bool FromEmulator(const BelongingsRecord& record) const {
    return record.m_Address == qvtest::Peer(2).address;
  }

  // Declared before manager_ and therefore destroyed after it: the manager is given the raw
  // pointer and does not own the domain.
  std::unique_ptr<QVLiveDomain> domain_;
  StatusRecorder statuses_;
  BelongingsManager manager_;
  PeerRecorder peers_;
  std::string events_path_;
};

TEST_F(LanDiscoveryOverTheNetwork, LoggedInDomainFindsTheReceiver) {
  // The options differ from what the emulator would report by itself, so a field that was never
  // carried over shows. For example, features are 0x105 here, while the default seen in the player
  // test below is 1.
  auto emulator = StartEmulator({"--features", "0x105", "--device-type", "0x0203", "--uuid",
                                 "0f0e0d0c0b0a09080706050403020100", "--mac", "02:aa:bb:cc:dd:ee"});
  ASSERT_TRUE(domain_->Login("alice", "secret"));
  // Compared without waiting: a login that succeeds raises 2 and then 1 before it returns.
  EXPECT_EQ(statuses_.statuses, (std::vector<int>{2, 1}));
  manager_.AddDomain(domain_.get());
  manager_.StartScan();

  const auto record = peers_.WaitFor([&](const BelongingsRecord& r) { return FromEmulator(r); });
  ASSERT_TRUE(record) << "no record of the receiver on host 2";
  EXPECT_TRUE(record->m_bValid);
  EXPECT_EQ(record->m_Name, qvtest::Peer(2).hostname);
  EXPECT_EQ(record->m_SupportedFeatures, 0x105u);
  EXPECT_EQ(record->m_Port, 6618);
  EXPECT_EQ(record->m_DeviceType, 0x0203);
  EXPECT_EQ(record->m_DiscoveringState, 1);
  EXPECT_EQ(record->m_CommWay, 1);
  EXPECT_EQ(record->DomainHandle, domain_.get());
  // The length is asserted before the bytes are read. Both ends are checked to pin the byte order:
  // the text begins with 0f and ends with 00, so index 0 holds 0x0f and index 15 holds 0x00.
  ASSERT_EQ(record->m_UIDLength, 16);
  EXPECT_EQ(record->m_UID[0], 0x0f);
  EXPECT_EQ(record->m_UID[15], 0x00);
  // Same check for the six MAC bytes: in 02:aa:bb:cc:dd:ee, index 1 is aa and index 5 is ee.
  ASSERT_EQ(record->m_MACLength, 6);
  EXPECT_EQ(record->m_MAC[1], 0xaa);
  EXPECT_EQ(record->m_MAC[5], 0xee);
  // Covers every report so far, not just the matching one, so an error code in any round fails the
  // test.
  for (int code : peers_.codes()) EXPECT_EQ(code, 0);

  // The scan the emulator read: this host's name, the account, the
  // extended-reply flag.
  const EmulatorEvents events(events_path_);
  // Several rounds may be in the file by now. They all follow the same login, so the latest can
  // stand for them.
  const auto scans = events.Lines("scan_received");
  ASSERT_FALSE(scans.empty());
  EXPECT_EQ(Field(scans.back(), "host_name"), qvtest::Peer(1).hostname);
  EXPECT_EQ(Field(scans.back(), "user_name"), "alice");
  EXPECT_EQ(Field(scans.back(), "extended"), "true");
  // 65535 is 0xFFFF, the same device id that this host's own replies carry in the advertiser tests
  // below.
  EXPECT_EQ(Field(scans.back(), "device_id"), "65535");
}

// The scan is rebuilt every round: a new password or a logout applies to
// the scanner that is already running.
TEST_F(LanDiscoveryOverTheNetwork, AccountChangesApplyToTheRunningScanner) {
  auto emulator = StartEmulator();
  const EmulatorEvents events(events_path_);
  // The user name is right and only the password differs, so the emulator must name the password
  // as the mismatch.
  ASSERT_TRUE(domain_->Login("alice", "wrong"));
  manager_.AddDomain(domain_.get());
  manager_.StartScan();

  // Any line will do here, because no scan with another password came before. The wait after the
  // logout must look at the last line instead.
  ASSERT_TRUE(events.WaitFor("scan_received", [](const std::vector<std::string>& lines) {
    for (const auto& line : lines)
      if (Field(line, "mismatch") == "password") return true;
    return false;
  })) << "the emulator saw no scan with the wrong password";
  // Checked before the correct login, after which replies are expected. It also means that the
  // record awaited next can only come from the new password.
  EXPECT_TRUE(events.Lines("reply_sent").empty());

  // Neither the manager nor the scan is restarted, so only the running scanner can pick up the new
  // account.
  ASSERT_TRUE(domain_->Login("alice", "secret"));
  ASSERT_TRUE(peers_.WaitFor([&](const BelongingsRecord& r) { return FromEmulator(r); }))
      << "the new password did not reach the running scanner";

  ASSERT_TRUE(domain_->Logout());
  // Earlier lines still name alice, so only the newest scan can show the logout. The emptiness
  // test comes first because back() on an empty vector is undefined.
  ASSERT_TRUE(events.WaitFor("scan_received", [](const std::vector<std::string>& lines) {
    return !lines.empty() && Field(lines.back(), "user_name").empty();
  })) << "scans still carry the account after the logout";
}

// Another program holds the port the replies come to: the scan does not
// run, and the start says why, with a record of no peer. Once the port is
// free, the next start scans.
TEST_F(LanDiscoveryOverTheNetwork, AReplyPortHeldByAnotherProgramIsReported) {
  const int holder = socket(AF_INET, SOCK_DGRAM, 0);
  // Zero-initialised, so the address stays INADDR_ANY and the port is held on every interface. The
  // bind must succeed before StartScan, or the scanner would get the port.
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(LanAdv_Message::kReplyPort);
  ASSERT_EQ(0, bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any));
  ASSERT_TRUE(domain_->Login("alice", "secret"));
  manager_.AddDomain(domain_.get());
  manager_.StartScan();
  auto* tracer = static_cast<QVLanPeerTracer*>(domain_->GetPeerTracer());
  EXPECT_FALSE(tracer->IsScanning());
  // Compared without a wait, so the failure has to be reported before StartScan returns, and
  // exactly once.
  EXPECT_EQ(std::vector<int>{QVPeerTracer::kScanPortTaken}, peers_.codes());
  // The predicate accepts any record and the wait is 0 ms: this only fetches the report that the
  // line above has already proved to be there.
  const auto reported = peers_.WaitFor([](const BelongingsRecord&) { return true; }, 0);
  ASSERT_TRUE(reported);
  EXPECT_FALSE(reported->m_bValid);
  EXPECT_EQ(QVPeerTracer::kNoPeer, reported->m_DiscoveringState);
  EXPECT_EQ(domain_.get(), reported->DomainHandle);

  close(holder);
  // The manager was started once already, even though no scan ran, so it is stopped before the
  // second start.
  manager_.StopScan();
  manager_.StartScan();
  EXPECT_TRUE(tracer->IsScanning());
  // Still the one failure report. No emulator runs in this test, so a start that succeeds adds no
  // record.
  EXPECT_EQ(1u, peers_.count());
}

// Everything logged while it is installed, at every severity.
class CapturedLog {
 public:
  // text_ has a default initializer, so it already exists when the sink is made. Sink and test
  // share it through a shared_ptr, and the text stays valid whichever of them goes first.
  CapturedLog() { talk_base::LogMessage::LogToStream(new Sink(text_), talk_base::LS_SENSITIVE); }
  // A null stream with NO_LOGGING ends the capture, so later tests do not write into this text.
  ~CapturedLog() { talk_base::LogMessage::LogToStream(nullptr, talk_base::NO_LOGGING); }

  // Returns a copy made under the lock, so the caller can search it while other threads go on
  // logging.
  std::string Text() {
    std::lock_guard<std::mutex> lock(text_->mutex);
    return text_->text;
  }

 private:
  struct Shared {
    std::mutex mutex;  // guards text between the logging threads and the test
    std::string text;
  };
  class Sink : public talk_base::StreamInterface {
   public:
    explicit Sink(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    talk_base::StreamState GetState() const override { return talk_base::SS_OPEN; }
    talk_base::StreamResult Read(void*, size_t, size_t*, int*) override { return talk_base::SR_EOS; }
    // Runs on whichever thread logs, hence the lock. It takes all the bytes in one go and reports
    // the full length, so a writer has no remainder to send; written may be null.
    talk_base::StreamResult Write(const void* data, size_t length, size_t* written, int*) override {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->text.append(static_cast<const char*>(data), length);
      if (written) *written = length;
      return talk_base::SR_SUCCESS;
    }
    void Close() override {}

   private:
    std::shared_ptr<Shared> shared_;
  };
  std::shared_ptr<Shared> text_ = std::make_shared<Shared>();
};

// The STATE values posted under one notification name.
class StatusNotifications : public QVNotification {
 public:
  // Registration is in the body, when the mutex and the list are already constructed and a
  // notification can be handled. It uses name_ because the parameter has been moved from. Create
  // the object before the login whose states it should see.
  explicit StatusNotifications(std::string name) : name_(std::move(name)) {
    NotificationManager::Instance()->AddNotification(name_, this);
  }
  // Must pass the same name and pointer as the constructor, or the manager would keep a pointer to
  // a destroyed object.
  ~StatusNotifications() override { NotificationManager::Instance()->RemoveNotification(name_, this); }

  // Called on the posting thread. The value is stored before waiters are woken, so the condition
  // in WaitFor sees it.
  void OnNotification(const std::string&, QVObjMap& data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    states_.push_back(data["STATE"].GetInt());
    changed_.notify_all();
  }

  // Returns whatever has arrived once count is reached or the time is up. After a timeout the list
  // is too short, so the caller's comparison fails and prints the states that did come; it can
  // also hold more than count.
  std::vector<int> WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(landisc::kEventWaitMs),
                      [&] { return states_.size() >= count; });
    return states_;
  }

 private:
  const std::string name_;
  std::mutex mutex_;  // guards states_ between the posting thread and the test
  std::condition_variable changed_;
  std::vector<int> states_;
};

// The whole road through the player: its execution thread logs the LAN
// domain in, its belongings manager follows the tracer, and the record of
// the receiver arrives there. Neither the password nor its digest is ever
// logged on the way.
TEST(LanDiscoveryThroughThePlayer, LoginThenTheReceiverArrivesThroughTheBelongingsManager) {
  REQUIRE_TEST_NAMESPACE();
  const std::string events_path = landisc::MakeTempDir() + "/events.jsonl";
  qvtest::PeerProcess emulator(2, landisc::EmulatorCommand("alice", "secret", events_path));

  // Declared before the player and so destroyed after it, since Init hands the player a pointer to
  // this thread.
  talk_base::Thread execution;
  QVPlayer player;
  ASSERT_TRUE(player.Init(&execution));
  // Installed before the execution thread starts, so the whole login falls within the capture.
  CapturedLog log;
  QVPlayer::GetBulletinBoard()->FillLocalIdentity();
  ASSERT_TRUE(execution.Start());
  // Must exist before the player is given this name, or the first states would be posted with
  // nobody listening.
  StatusNotifications statuses("LanDiscoveryTest_Status");
  QVLiveDomain* domain = player.GetDomain("LiveDomain_Lan", "LanDiscoveryTest_Status");
  ASSERT_NE(domain, nullptr);
  domain->GetPeerTracer()->SetInterval(kShortScanIntervalMs);
  PeerRecorder peers;
  player.GetBelongingsManager()->SignalPeer.connect(&peers, &PeerRecorder::OnPeer<QVLiveDomain>);

  // The login runs on the execution thread, so its states are awaited rather than read at once as
  // in the fixture above.
  player.LoginDomain("LiveDomain_Lan", "alice", "secret", "LanDiscoveryTest_Status");
  EXPECT_EQ(statuses.WaitFor(2), (std::vector<int>{2, 1}));
  player.GetBelongingsManager()->StartScan();
  const auto record = peers.WaitFor(
      [&](const BelongingsRecord& r) { return r.m_Address == qvtest::Peer(2).address; });
  ASSERT_TRUE(record) << "no record of the receiver through the player";
  EXPECT_EQ(record->m_Name, qvtest::Peer(2).hostname);
  EXPECT_EQ(record->m_SupportedFeatures, 1u);  // the emulator's default
  EXPECT_EQ(record->DomainHandle, domain);
  player.GetBelongingsManager()->StopScan();

  // Taken after login, scan and reply, so the searches below cover all three.
  const std::string logged = log.Text();
  // Keeps the searches below meaningful: an empty log would pass each of them.
  EXPECT_NE(logged.find("Peer"), std::string::npos) << "nothing was captured";
  EXPECT_EQ(logged.find("secret"), std::string::npos);
  EXPECT_EQ(logged.find("e5e9fa1b"), std::string::npos);  // SHA-1("secret") in hex
  // The same four bytes unencoded, which would appear if a message buffer were logged raw.
  EXPECT_EQ(logged.find("\xe5\xe9\xfa\x1b"), std::string::npos);
  execution.Stop();
}

// The advertiser behind a started peer reception answers scans sent to this
// host. Each case's scan asks for the extended (140-byte) reply and is
// followed by a scan that matches and asks for the short (80-byte) one:
// the advertiser handles scans in order, so whatever 140-byte replies come
// before the first 80-byte one are the case's answer.
class LanAdvertiserDecisions : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    domain_ = std::make_unique<QVLanDomain>();
    ASSERT_TRUE(domain_->Init());
    // The domain keeps ownership of the reception; this pointer is only used to start it and to
    // ask whether it runs.
    auto* reception = static_cast<QVLanPeerReception*>(domain_->GetPeerReception().get());
    ASSERT_NE(reception, nullptr);
    reception->Start();
    ASSERT_TRUE(reception->IsRunning());
    ASSERT_TRUE(replies_.bound());
  }

  // Zero extended replies means that the case's scan was ignored. first_short stays empty only if
  // the sentinel got no short reply either.
  struct Answer {
    int extended_replies = 0;
    std::vector<uint8_t> first_extended;
    std::vector<uint8_t> first_short;
  };

  // Sends the case's scan and the sentinel; collects replies until the
  // sentinel's three copies arrived.
  Answer Exchange(const LanAdv_Message& scan) {
    // Both scans go to this host's own address, so just the local advertiser gets them. An
    // accepted case yields three 140-byte replies and then three 80-byte ones; a refused case
    // yields only the last three.
    const std::string self = qvtest::Peer(1).address;
    EXPECT_TRUE(landisc::SendDatagram(self, LanAdv_Message::kScanPort, scan.data(), scan.ScanLength()));
    const auto account = domain_->GetAccount();
    std::vector<uint8_t> sentinel(LanAdv_Message::kSize);
    // The host name must differ from this host's, because scans bearing its own name are ignored.
    // The password "-" is a filler whose digest is overwritten below; the user name is the one
    // logged in now, so the sentinel matches in each case.
    const LanAdv_Message matching = LanAdv_Message::Scan("sentinel", 7, account.user_name, "-");
    std::copy(matching.data(), matching.data() + LanAdv_Message::kSize, sentinel.begin());
    // The digest the advertiser computes, even of an empty password, which
    // a scan of this system never carries.
    const auto digest = LanAdv_Message::PasswordDigest(account.password);
    // Byte 128 is where the scan's password digest begins.
    std::copy(digest.begin(), digest.end(), sentinel.begin() + 128);
    sentinel[190] = 0;  // asks for the short reply
    EXPECT_TRUE(landisc::SendDatagram(self, LanAdv_Message::kScanPort, sentinel.data(), sentinel.size()));

    Answer answer;
    int short_replies = 0;
    while (short_replies < 3) {
      const auto datagram = replies_.Receive(landisc::kEventWaitMs);
      if (!datagram) {
        // ASSERT_TRUE cannot be used here, since it returns without a value and this function
        // returns an Answer. The break ends a loop that would otherwise wait again and again.
        ADD_FAILURE() << "the sentinel scan got no reply";
        break;
      }
      if (datagram->bytes.size() == LanAdv_Message::kExtendedReplyLength) {
        EXPECT_EQ(short_replies, 0) << "an extended reply after the sentinel's";
        // The count is compared before it grows, so only the first copy's bytes are kept and the
        // others are just counted.
        if (answer.extended_replies++ == 0) answer.first_extended = datagram->bytes;
      } else {
        EXPECT_EQ(datagram->bytes.size(), LanAdv_Message::kReplyLength);
        if (short_replies++ == 0) answer.first_short = datagram->bytes;
      }
    }
    return answer;
  }

  std::unique_ptr<QVLanDomain> domain_;
  // Holds the reply port for the whole test, so a scanner of this host could not run alongside.
  landisc::DatagramListener replies_{LanAdv_Message::kReplyPort};
};

TEST_F(LanAdvertiserDecisions, AnswersOnlyScansOfOtherHostsWithTheAccount) {
  const std::string own = qvtest::Peer(1).hostname;
  // Each long name has 58 characters: 50 of x plus 8 more. They first differ at index 55, beyond
  // the 50 bytes that are compared, so they count as the same user.
  const std::string x50(50, 'x');
  struct Case {
    const char* what;
    std::string account_user, account_password;
    std::string scan_host, scan_user, scan_password;
    bool answered;
  };
  // The refused cases differ from the account by as little as possible: alice2 only adds a
  // character, and Secret only changes the case of one letter.
  const Case cases[] = {
      {"matching account", "alice", "secret", "qvhost2", "alice", "secret", true},
      {"name equal in its first 50 bytes only", x50 + "tail-one", "pw", "qvhost2", x50 + "tail-two",
       "pw", true},
      {"other user name", "alice", "secret", "qvhost2", "alice2", "secret", false},
      {"wrong password hash", "alice", "secret", "qvhost2", "alice", "Secret", false},
      {"empty password: zero hash", "alice", "", "qvhost2", "alice", "", false},
      {"own host name", "alice", "secret", own, "alice", "secret", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The reception keeps running between cases, so every login also shows that the advertiser
    // uses the current account. Exchange reads that same account for its sentinel.
    ASSERT_TRUE(domain_->Login(c.account_user, c.account_password));
    const Answer answer =
        Exchange(LanAdv_Message::Scan(c.scan_host, 9, c.scan_user, c.scan_password));
    EXPECT_EQ(answer.extended_replies, c.answered ? 3 : 0);
  }
}

TEST_F(LanAdvertiserDecisions, LoggedOutDomainAnswersNobody) {
  ASSERT_TRUE(domain_->Login("alice", "secret"));
  ASSERT_TRUE(domain_->Logout());
  const LanAdv_Message scan = LanAdv_Message::Scan("qvhost2", 9, "", "");
  ASSERT_TRUE(landisc::SendDatagram(qvtest::Peer(1).address, LanAdv_Message::kScanPort, scan.data(),
                                    scan.ScanLength()));
  // Logged back in, the sentinel's replies are the first to arrive.
  ASSERT_TRUE(domain_->Login("alice", "secret"));
  // bob never matches alice, so this scan adds no extended reply. Any that is counted must answer
  // the scan sent after the logout.
  const Answer answer = Exchange(LanAdv_Message::Scan("qvhost2", 9, "bob", "x"));
  EXPECT_EQ(answer.extended_replies, 0);
}

TEST_F(LanAdvertiserDecisions, RepliesCarryThisHostAndTheReceptionPort) {
  ASSERT_TRUE(domain_->Login("alice", "secret"));
  const Answer answer = Exchange(LanAdv_Message::Scan("qvhost2", 9, "alice", "secret"));
  // Asserted first, because bytes 80 to 83 are read directly further down.
  ASSERT_EQ(answer.first_extended.size(), 140u);
  const LanAdv_Message extended =
      LanAdv_Message::FromDatagram(answer.first_extended.data(), answer.first_extended.size());
  const QVPlayerBulletinBoard* board = domain_->GetBulletinBoard();
  EXPECT_EQ(extended.Type(), 0);
  EXPECT_EQ(extended.Code(), 0);
  EXPECT_EQ(extended.LengthField(), 76);
  EXPECT_EQ(extended.ReplyHostName(), qvtest::Peer(1).hostname);
  EXPECT_EQ(extended.ReplyReceptionPort(), 6618);
  EXPECT_EQ(extended.ReplyFeatures(), board->GetFeatures());
  EXPECT_EQ(extended.ReplyDeviceId(), 0xFFFF);
  EXPECT_TRUE(extended.ReplyIsExtended());
  EXPECT_EQ(std::vector<uint8_t>(answer.first_extended.begin() + 80, answer.first_extended.begin() + 84),
            (std::vector<uint8_t>{0, 0, 0, 0x38}));
  // The user id is binary and 16 bytes long, so it is compared by length and not as a string.
  EXPECT_TRUE(std::equal(board->m_UserID, board->m_UserID + 16, extended.ReplyUID()));

  ASSERT_EQ(answer.first_short.size(), 80u);
  EXPECT_EQ(answer.first_short[10], 0) << "the short reply's extended flag";
}

}  // namespace
