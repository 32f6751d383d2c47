/*
 * Drives a real player against fake domains and compares what it posts, counts and returns with
 * what each case expects. Calls come from the main thread, much of the player's work happens on an
 * execution thread, and a barrier between the two makes the results ready to read. The table test
 * builds a fresh rig for each row, logs in, has the fake domain report status numbers, settles,
 * and then looks at the recorded posts or the fake's counters. Two further tests cover a domain
 * that fails to initialise and two threads asking for the same domain at once.
 */
#include "QVPlayer/QVPlayer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsManager.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "tests/QVPlayer/PlayerTestSupport.h"

namespace {

const char kDomainName[] = "LiveDomain_PlayerTest";
const char kStatusName[] = "QV_Notification_PlayerTest_Status";

// A started player with a fake domain factory and a receiver for its status
// posts and checkpoints. The log file is switched off so no test writes into
// the user's state folder.
class PlayerRig {
 public:
  // The factory and the receiver are members declared before the player, so both exist before it
  // does and even its earliest post is recorded. The log option has to be set before Init, and the
  // thread starts last.
  PlayerRig()
      : factory_(kDomainName),
        receiver_({kStatusName, QVPlayer::kCheckPointsNotification}) {
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
    player_.Init(&thread_);
    thread_.Start();
  }
  // Stops the execution thread before any member goes away, so no queued work runs on a
  // half-destroyed rig. The options are posted without naming a player and would outlast this rig,
  // so they are put back for the next case.
  ~PlayerRig() {
    thread_.Stop();
    PostOption(QVPlayerConfiguration::kDesktopEnable, QVObj(true));
    PostOption(QVPlayerConfiguration::kCamEnable, QVObj(true));
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    talk_base::LogMessage::LogThreads(false);
  }

  // Waits until the execution thread has passed the barrier, after which the effects of earlier
  // calls can be checked. The ASSERT ends this function alone; the calling case goes on after a
  // failure.
  void Settle() { ASSERT_TRUE(barrier_.PassThrough(&thread_)); }
  void Login() { player_.LoginDomain(kDomainName, "user", "secret", kStatusName); }
  // Gives the first domain made, or null while there is none. After a login, settle first: the
  // domain may not have been made yet.
  FakeLiveDomain* Domain() {
    const std::vector<FakeLiveDomain*> created = factory_.created();
    return created.empty() ? nullptr : created.front();
  }
  // Logs in and has the domain report `statuses`, from this (the main)
  // thread, so each report crosses to the execution thread.
  FakeLiveDomain* LoginWith(const std::vector<int>& statuses) {
    Login();
    Settle();
    FakeLiveDomain* domain = Domain();
    // The first Settle has let the login create the domain, so the pointer can be used here. The
    // second one waits for the player to handle these reports.
    for (int status : statuses) domain->Report(status);
    Settle();
    return domain;
  }
  // Collects the STATE values in the order they were posted, and checks on the way that each post
  // carries this rig's domain as its handle.
  std::vector<int> States() {
    std::vector<int> states;
    for (QVObjMap& post : receiver_.PostsNamed(kStatusName)) {
      states.push_back(post["STATE"].GetInt());
      // The cast goes through QVLiveDomain first because the address of a base part can differ
      // from that of the whole object once both are turned into void pointers.
      EXPECT_EQ(static_cast<void*>(static_cast<QVLiveDomain*>(Domain())),
                post["DOMAINHANDLE"].GetPayloadAs<void*>());
    }
    return states;
  }

  talk_base::Thread thread_;
  FakeDomainFactory factory_;
  RecordingReceiver receiver_;
  PostBarrier barrier_;
  QVPlayer player_;  // destroyed first: it owns the domains the factory made
};

struct PlayerCase {
  const char* what;
  std::function<void(PlayerRig&)> run;
};

TEST(QVPlayerThreadsTest, DomainsStatusesAndHostService) {
  const PlayerCase cases[] = {
      {"start-up posts checkpoint 0",
       [](PlayerRig& rig) {
         // No Settle here: the checkpoint must already be recorded when the rig's constructor
         // returns.
         std::vector<QVObjMap> checkpoints =
             rig.receiver_.PostsNamed(QVPlayer::kCheckPointsNotification);
         ASSERT_EQ(1u, checkpoints.size());
         EXPECT_EQ(0, checkpoints[0]["CHECKPOINT"].GetInt());
       }},
      {"login twice gives one domain, logged in twice",
       [](PlayerRig& rig) {
         rig.Login();
         rig.Login();
         rig.Settle();
         ASSERT_EQ(1u, rig.factory_.created().size());
         EXPECT_EQ((std::vector<std::string>{"user", "user"}), rig.Domain()->logins());
         EXPECT_EQ(rig.Domain(), rig.player_.GetDomain(kDomainName, kStatusName));
       }},
      {"statuses 2, 1, 3 give three posts in order and it stays logged in",
       [](PlayerRig& rig) {
         FakeLiveDomain* domain = rig.LoginWith({2, 1, 3});
         EXPECT_EQ((std::vector<int>{2, 1, 3}), rig.States());
         // Status 3 came last and the domain still counts as logged in. It takes status 0 to end
         // that, as the logout case further down shows.
         EXPECT_TRUE(rig.player_.IsDomainLoggedIn(domain));
       }},
      {"logged in: the manager scans the domain; logging out: it no longer does",
       [](PlayerRig& rig) {
         FakeLiveDomain* domain = rig.LoginWith({1});
         rig.player_.GetBelongingsManager()->StartScan();
         EXPECT_EQ(1, domain->tracer().starts.load());
         // Nobody stops the scan by hand: status 3 alone must make the player stop the domain's
         // tracer.
         domain->Report(3);
         rig.Settle();
         EXPECT_EQ(1, domain->tracer().stops.load());
       }},
      {"a status from a domain the player never made posts nothing",
       [](PlayerRig& rig) {
         FakeLiveDomain stranger;
         // Connected by hand, so the reports do reach the player's handler; it has to turn them
         // down because it does not know the sender.
         stranger.SignalStatus.connect(&rig.player_, &QVPlayer::OnDomainStatus);
         for (int status : {0, 1, 3, 2}) stranger.Report(status);
         rig.Settle();
         EXPECT_TRUE(rig.receiver_.PostsNamed(kStatusName).empty());
         EXPECT_FALSE(rig.player_.IsDomainLoggedIn(&stranger));
       }},
      {"Start twice starts the host service once",
       [](PlayerRig& rig) {
         FakeLiveDomain* domain = rig.LoginWith({1});
         rig.player_.Start();
         rig.player_.Start();
         // A third request by another route. The count must still be 1, so Start and StartService
         // share one notion of running.
         rig.player_.StartService();
         rig.Settle();
         EXPECT_EQ(1, domain->reception().starts.load());
         EXPECT_TRUE(rig.player_.IsHostServiceRunning());
       }},
      {"Stop without Start does nothing; Stop after Start stops the receptions",
       [](PlayerRig& rig) {
         FakeLiveDomain* domain = rig.LoginWith({1});
         rig.player_.Stop();
         rig.Settle();
         EXPECT_EQ(0, domain->reception().stops.load());
         // Settled before Stop so that the start has been carried out and there is something to
         // stop.
         rig.player_.Start();
         rig.Settle();
         rig.player_.Stop();
         rig.Settle();
         EXPECT_EQ(1, domain->reception().stops.load());
       }},
      {"StopService stops the receptions and leaves the host-service flag",
       [](PlayerRig& rig) {
         FakeLiveDomain* domain = rig.LoginWith({1});
         rig.player_.StartService();
         rig.Settle();
         rig.player_.StopService();
         rig.Settle();
         EXPECT_EQ(1, domain->reception().stops.load());
         // The flag stays true although the receptions have stopped, so it does not tell whether
         // they are running.
         EXPECT_TRUE(rig.player_.IsHostServiceRunning());
       }},
      {"logout reaches a logged-in domain and status 0 removes it from the logged-in map",
       [](PlayerRig& rig) {
         FakeLiveDomain* domain = rig.LoginWith({2, 1, 3});
         rig.player_.LogoutDomain(kDomainName);
         rig.Settle();
         EXPECT_EQ(1, domain->logouts.load());
         // The fake does not report by itself here, so the test plays the domain's part and
         // reports the end of the logout.
         domain->Report(0);
         rig.Settle();
         EXPECT_FALSE(rig.player_.IsDomainLoggedIn(domain));
         EXPECT_EQ((std::vector<int>{2, 1, 3, 0}), rig.States());
         // Still known: the same name gives the same domain.
         EXPECT_EQ(domain, rig.player_.GetDomain(kDomainName, kStatusName));
       }},
      {"a domain still logging in is logged out: its login ends",
       [](PlayerRig& rig) {
         FakeLiveDomain* domain = rig.LoginWith({2});
         rig.player_.LogoutDomain(kDomainName);
         rig.Settle();
         EXPECT_EQ(1, domain->logouts.load());
       }},
      {"a domain whose login failed is not logged out",
       [](PlayerRig& rig) {
         FakeLiveDomain* domain = rig.LoginWith({2, 4});
         rig.player_.LogoutDomain(kDomainName);
         rig.Settle();
         EXPECT_EQ(0, domain->logouts.load());
       }},
      {"a facility name without a factory makes no domain",
       [](PlayerRig& rig) {
         EXPECT_EQ(nullptr, rig.player_.GetDomain("LiveDomain_Missing", kStatusName));
         rig.player_.LoginDomain("LiveDomain_Missing", "user", "secret", kStatusName);
         rig.Settle();
         EXPECT_TRUE(rig.factory_.created().empty());
       }},
  };
  for (const PlayerCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Built inside the loop so that one rig has unregistered its factory and restored the options
    // before the next takes the same names. A failed ASSERT in a case returns from its lambda, and
    // the remaining rows still run.
    PlayerRig rig;
    c.run(rig);
  }
}

TEST(QVPlayerThreadsTest, DomainThatFailsToInitialiseIsDropped) {
  FakeDomainFactory failing("LiveDomain_PlayerTestFailing", false);
  PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
  QVPlayer player;
  talk_base::Thread thread;
  // The thread is never started, so GetDomain has to answer without any work being done there.
  player.Init(&thread);
  EXPECT_EQ(nullptr, player.GetDomain("LiveDomain_PlayerTestFailing", kStatusName));
  ASSERT_EQ(1u, failing.created().size());  // made, then deleted (ASan checks it)
  PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
  talk_base::LogMessage::LogThreads(false);
}

// The user interface's GetDomain on the main thread and a login on the
// execution thread race for one name: one domain results.
TEST(QVPlayerThreadsTest, RacingGetDomainAndLoginMakeOneDomain) {
  // One round may happen to run in a harmless order; twenty give the two threads more chances to
  // overlap.
  for (int round = 0; round < 20; ++round) {
    PlayerRig rig;
    rig.Login();
    QVLiveDomain* got = rig.player_.GetDomain(kDomainName, kStatusName);
    rig.Settle();
    ASSERT_EQ(1u, rig.factory_.created().size());
    EXPECT_EQ(static_cast<QVLiveDomain*>(rig.Domain()), got);
  }
}

}  // namespace
