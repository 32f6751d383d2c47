/*
 * Exercises the parts of the player that work directly on the caller's thread: feature bits, the
 * published bulletin board, command posts, the handling of named commands and the credential
 * check. It also covers the configuration defaults and the choice of the log path. Input goes in
 * as posted options or direct calls, and results are read from the board or from a receiver that
 * records notifications. The configuration is one shared instance, so each test restores what it
 * changes; the test of the defaults depends on that.
 */
#include "QVPlayer/QVPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QVPlayer/CommandManager.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "QVPlayer/QVVariant.h"
#include "base/LogMessage.h"
#include "base/MessageDigest.h"
#include "base/Thread.h"
#include "tests/QVPlayer/PlayerTestSupport.h"

namespace {

// An initialised player whose execution thread is not running: enough for
// everything that happens on the caller's thread.
class QVPlayerTest : public ::testing::Test {
 protected:
  // The receiver is declared before the player, so it is already listening when Init runs and is
  // destroyed after the player.
  QVPlayerTest() : receiver_({QVPlayer::kCommandNotification, QVPlayer::kCalStatisticsNotification}) {
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
    player_.Init(&thread_);
  }
  // Puts the options back to the values that the Defaults test expects, whichever of them a test
  // has changed.
  ~QVPlayerTest() override {
    PostOption(QVPlayerConfiguration::kDesktopEnable, QVObj(true));
    PostOption(QVPlayerConfiguration::kCamEnable, QVObj(true));
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(""));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(""));
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    talk_base::LogMessage::LogThreads(false);
  }

  talk_base::Thread thread_;
  RecordingReceiver receiver_;
  QVPlayer player_;
};

TEST_F(QVPlayerTest, FeatureBitsFollowTheTwoOptions) {
  EXPECT_EQ(7u, QVPlayer::GetBulletinBoard()->GetFeatures());
  struct Case {
    bool desktop;
    bool camera;
    uint32_t features;
  };
  // The camera contributes 2 and the desktop 5, so both together give 7. The rows turn the options
  // on and off in mixed order, which shows that the bits are cleared as well as set, without
  // another Init.
  const Case cases[] = {{false, true, 2}, {true, true, 7}, {true, false, 5}, {false, false, 0}};
  for (const Case& c : cases) {
    PostOption(QVPlayerConfiguration::kDesktopEnable, QVObj(c.desktop));
    PostOption(QVPlayerConfiguration::kCamEnable, QVObj(c.camera));
    EXPECT_EQ(c.features, QVPlayer::GetBulletinBoard()->GetFeatures())
        << "desktop " << c.desktop << " camera " << c.camera;
  }
}

TEST(QVPlayerStartUpTest, FeaturesAtStartUpComeFromTheOptions) {
  PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
  // Posted before the player exists, so the result of 2 must come from Init reading the option and
  // not from a later change notice.
  PostOption(QVPlayerConfiguration::kDesktopEnable, QVObj(false));
  {
    QVPlayer player;
    talk_base::Thread thread;
    player.Init(&thread);
    EXPECT_EQ(2u, QVPlayer::GetBulletinBoard()->GetFeatures());
  }
  // The board belongs to the player, so the global access must give null once the player is gone.
  EXPECT_EQ(nullptr, QVPlayer::GetBulletinBoard());
  PostOption(QVPlayerConfiguration::kDesktopEnable, QVObj(true));
  PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
  talk_base::LogMessage::LogThreads(false);
}

TEST_F(QVPlayerTest, BulletinBoardIsPublishedWhileThePlayerLives) {
  QVPlayerBulletinBoard* board = QVPlayer::GetBulletinBoard();
  ASSERT_NE(nullptr, board);
  EXPECT_EQ(0xFFFF, board->m_DeviceID);
  {
    // A second player that is never initialised must not replace the published board, and its
    // destruction must not withdraw the first one's.
    QVPlayer second;
    EXPECT_EQ(board, QVPlayer::GetBulletinBoard());
  }
  EXPECT_EQ(board, QVPlayer::GetBulletinBoard());
}

TEST_F(QVPlayerTest, CommandPostsCodeAndValue) {
  void* pointer = &receiver_;
  // The fields are the kind, the integer, the pointer and the flag, and the kind decides which of
  // them is posted. Here the 42 arrives as an unsigned value.
  QVVariant integer{QVVariant::kInteger, 42, nullptr, false};
  QVVariant address{QVVariant::kPointer, 0, pointer, false};
  QVVariant flag{QVVariant::kBool, 0, nullptr, true};
  // Kind 9 is none of the three used above. The command is still posted, and its value reads back
  // as nil.
  QVVariant odd{9, 0, nullptr, false};
  player_.Command(101, nullptr);
  player_.Command(102, &integer);
  player_.Command(103, &address);
  player_.Command(104, &flag);
  player_.Command(105, &odd);

  std::vector<QVObjMap> posts = receiver_.PostsNamed(QVPlayer::kCommandNotification);
  ASSERT_EQ(5u, posts.size());
  // A null variant gives a post with the command code alone and no value entry.
  EXPECT_EQ(1u, posts[0].size());
  EXPECT_EQ(101, posts[0]["CMD"].GetInt());
  EXPECT_EQ(QVObj(42u), posts[1]["VALUE"]);
  EXPECT_EQ(QVObj(pointer), posts[2]["VALUE"]);
  EXPECT_EQ(QVObj(true), posts[3]["VALUE"]);
  EXPECT_EQ(QVObj::TYPE_NIL, posts[4]["VALUE"].GetType());
  EXPECT_EQ(2u, posts[4].size());
}

TEST_F(QVPlayerTest, OnlyTheStatisticsCommandActs) {
  EXPECT_EQ(1, player_.GetCommandManager()->CountCommandHandlers(QVPlayer::kCalStatisticsCommand));
  EXPECT_EQ(1, player_.GetCommandManager()->CountCommandHandlers(QVPlayer::kLaunchIperfCommand));

  struct Case {
    const char* what;
    const char* command;
    QVObjMap arguments;
    int posts;
  };
  // The argument must be present and a boolean, so the integer 1 is not taken as true. The launch
  // command has a handler, but must cause no statistics post even when it is given a valid
  // statistics argument.
  const Case cases[] = {
      {"statistics on", QVPlayer::kCalStatisticsCommand, {{"Cal_Statistics", QVObj(true)}}, 1},
      {"missing argument", QVPlayer::kCalStatisticsCommand, {}, 0},
      {"argument of another type", QVPlayer::kCalStatisticsCommand,
       {{"Cal_Statistics", QVObj(1)}}, 0},
      {"launch a program", QVPlayer::kLaunchIperfCommand,
       {{"Cal_Statistics", QVObj(true)}, {"Path", QVObj("/bin/sh")}}, 0},
  };
  for (const Case& c : cases) {
    // Posts pile up over the rows, so each row checks the growth from here: the first adds one and
    // the others none.
    const size_t before = receiver_.PostsNamed(QVPlayer::kCalStatisticsNotification).size();
    // OnCommand gets a modifiable map. Working on a copy allows the size to be compared with the
    // original afterwards.
    QVObjMap arguments = c.arguments;
    QVObjMap results;
    player_.OnCommand(c.command, arguments, &results);
    std::vector<QVObjMap> posts = receiver_.PostsNamed(QVPlayer::kCalStatisticsNotification);
    EXPECT_EQ(before + c.posts, posts.size()) << c.what;
    EXPECT_TRUE(results.empty()) << c.what;
    EXPECT_EQ(c.arguments.size(), arguments.size()) << c.what << ": arguments left as given";
  }
  // Index 0 is the post of the first row, the only row that causes one.
  EXPECT_EQ(QVObj(true), receiver_.PostsNamed(QVPlayer::kCalStatisticsNotification)[0]["VALUE"]);
}

TEST_F(QVPlayerTest, CredentialsNeedAConfiguredAccount) {
  const std::string md5_of_secret = talk_base::MessageDigest::Md5Hex("s3cret");
  const std::string md5_of_empty = talk_base::MessageDigest::Md5Hex("");
  struct Case {
    const char* what;
    const char* account;
    const char* secret;
    std::string user;
    std::string password;
    bool passes;
  };
  // A password passes either as plain text or as its MD5 hex digest. With an empty user name or an
  // empty password configured, nothing passes, not even credentials that equal the empty options:
  // "admin" with an empty password is refused although both texts match.
  const Case cases[] = {
      {"no account, empty credentials", "", "", "", "", false},
      {"no account, digest of the empty text", "", "", "", md5_of_empty, false},
      {"no account, any name", "", "", "admin", "x", false},
      {"account without password", "admin", "", "admin", "", false},
      {"right password", "admin", "s3cret", "admin", "s3cret", true},
      {"right digest", "admin", "s3cret", "admin", md5_of_secret, true},
      {"wrong password", "admin", "s3cret", "admin", "s3cret!", false},
      {"wrong user", "admin", "s3cret", "root", "s3cret", false},
      {"empty credentials against an account", "admin", "s3cret", "", "", false},
  };
  for (const Case& c : cases) {
    // The check is static and reads the current options, so posting the account is enough and the
    // player needs no restart.
    PostOption(QVPlayerConfiguration::kDesktopUserName, QVObj(c.account));
    PostOption(QVPlayerConfiguration::kDesktopPassword, QVObj(c.secret));
    EXPECT_EQ(c.passes, QVPlayer::CheckCredentials(c.user, c.password)) << c.what;
  }
}

TEST(QVPlayerConfigurationTest, Defaults) {
  // This is the same instance that the other tests post to, so a test that fails to restore an
  // option can make this one fail.
  QVPlayerConfiguration& config = QVPlayerConfiguration::Instance();
  EXPECT_EQ(QVObj(true), config.GetOption(QVPlayerConfiguration::kDesktopEnable));
  EXPECT_EQ(QVObj(true), config.GetOption(QVPlayerConfiguration::kCamEnable));
  EXPECT_EQ(QVObj(""), config.GetOption(QVPlayerConfiguration::kDesktopUserName));
  EXPECT_EQ(QVObj(""), config.GetOption(QVPlayerConfiguration::kDesktopPassword));
  EXPECT_EQ(QVObj(QVPlayerConfiguration::DefaultLogFile()),
            config.GetOption(QVPlayerConfiguration::kLogFile));
}

// Sets or unsets environment variables for one scope.
class ScopedEnv {
 public:
  // A null value unsets the variable, while "" sets it to an empty text; the table below needs
  // both cases. The name is kept as a pointer and must outlive the object, as a literal does.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    // Copied at once, because the setenv or unsetenv call below may invalidate the pointer from
    // getenv.
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // The separate flag is needed because an empty old_ could mean either a variable that was
    // unset or one that was set to nothing.
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(QVPlayerConfigurationTest, LogFileLivesInTheStateFolder) {
  struct Case {
    const char* state_home;
    const char* home;
    std::string log_file;
  };
  // Only an absolute state folder is used. Unset, relative and empty values all fall back to
  // .local/state under the home folder, so "relative/state" leads to the same path as no value.
  const Case cases[] = {
      {"/var/tmp/state", "/home/ann", "/var/tmp/state/qvsender/QVPlayer.log"},
      {nullptr, "/home/ann", "/home/ann/.local/state/qvsender/QVPlayer.log"},
      {"relative/state", "/home/ann", "/home/ann/.local/state/qvsender/QVPlayer.log"},
      {"", "/home/ann", "/home/ann/.local/state/qvsender/QVPlayer.log"},
  };
  for (const Case& c : cases) {
    // Both variables are restored at the end of each round, so a row starts from the real
    // environment and not from the previous row's.
    ScopedEnv state("XDG_STATE_HOME", c.state_home);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(c.log_file, QVPlayerConfiguration::DefaultLogFile())
        << (c.state_home ? c.state_home : "(unset)");
  }
}

}  // namespace
