/*
 * Runs a player with logging turned on and reads back what reached the log file and stderr. One
 * test goes through logins, a status report and a discovered peer, then checks the line format and
 * that neither password nor login code appears. The others cover an empty file option and the
 * rewriting of the file at each start. Log targets and options are global, so the fixture resets
 * them, and the log is read only after the player and its thread are gone.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "QVPlayer/BelongingsManager.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/QVPlayer.h"
#include "QVPlayer/QVPlayerConfiguration.h"
#include "base/LogMessage.h"
#include "base/Thread.h"
#include "tests/QVPlayer/PlayerTestSupport.h"

namespace {

// The password and the login code are unusual texts, so finding either one in the output can only
// mean that it was logged.
const char kPassword[] = "Pw-7f3a9c-recognisable";
const char kLoggedLoginCode[] = "Code-51e2-recognisable";
const char kDomainName[] = "LiveDomain_LoggingTest";

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Each player log line: "[SSS:mmm] ", the thread mark, and for warnings and
// errors "Warning(file:line): " or "Error(file:line): ".
const std::regex kLine(R"(^\[\d{3,}:\d{3}\] \[[0-9a-f]+\] ((Warning|Error)\([^():]+:\d+\): )?.*$)");
// Stricter than the general pattern: the source file must appear without its folder, and nothing
// may follow the marker.
const std::regex kWarning(R"(^\[\d{3,}:\d{3}\] \[[0-9a-f]+\] Warning\(QVPlayerLogging_test\.cpp:\d+\): warning-marker$)");

class QVPlayerLoggingTest : public ::testing::Test {
 protected:
  QVPlayerLoggingTest() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/qvplayer-log-XXXXXX";
    folder_ = mkdtemp(folder);
    // A folder that does not exist yet: Init creates it.
    log_path_ = folder_ + "/state/qvsender/QVPlayer.log";
  }
  ~QVPlayerLoggingTest() override {
    // Detaches the log file before it is deleted below.
    talk_base::LogMessage::LogToStream(nullptr, talk_base::NO_LOGGING);
    talk_base::LogMessage::LogThreads(false);
    PostOption(QVPlayerConfiguration::kLogFile, QVObj(QVPlayerConfiguration::DefaultLogFile()));
    std::remove(log_path_.c_str());
    // rmdir removes only empty folders, hence the order: first the file, then the folders from the
    // innermost outwards.
    rmdir((folder_ + "/state/qvsender").c_str());
    rmdir((folder_ + "/state").c_str());
    rmdir(folder_.c_str());
  }

  std::string folder_;
  std::string log_path_;
};

TEST_F(QVPlayerLoggingTest, LinesMatchTheFormatAndKeepSecretsOut) {
  FakeDomainFactory factory(kDomainName);
  PostOption(QVPlayerConfiguration::kLogFile, QVObj(log_path_));
  // Has to start before Init, whose own line is among those expected on stderr.
  testing::internal::CaptureStderr();
  {
    talk_base::Thread thread;
    PostBarrier barrier;
    QVPlayer player;
    player.Init(&thread);
    thread.Start();
    // The first login names the domain that the fake factory offers. The second names one that
    // does not exist and brings out the error line checked below. Both carry the password, so the
    // successful and the failing path are searched for it.
    player.LoginDomain(kDomainName, "user", kPassword, "QV_Notification_LoggingTest_Status");
    player.LoginDomain("LiveDomain_Missing", "user", kPassword, "QV_Notification_LoggingTest");
    // Logins are carried out on the player's thread, so without this wait created() could still be
    // empty at the next line.
    ASSERT_TRUE(barrier.PassThrough(&thread));
    FakeLiveDomain* domain = factory.created().at(0);
    domain->Report(1);
    ASSERT_TRUE(barrier.PassThrough(&thread));
    player.GetBelongingsManager()->StartScan();
    BelongingsRecord peer;
    peer.m_Name = "receiver";
    peer.m_Password = kLoggedLoginCode;
    // Hands the manager a peer whose record holds the login code, so that whatever is logged about
    // discovered peers is searched as well.
    domain->tracer().Report(peer);
    LOG(LS_SENSITIVE) << "sensitive-marker";
    LOG(LS_WARNING) << "warning-marker";
    // Ends the thread before the block closes, so nothing is still logging when stderr and the
    // file are read.
    thread.Stop();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string file = ReadFile(log_path_);

  for (const std::string* text : {&file, &err}) {
    const char* where = text == &file ? "file" : "stderr";
    // The text starts at the bracket that closes the thread mark and ends with the newline, so an
    // info line must carry no severity prefix and nothing after the message.
    EXPECT_NE(std::string::npos, text->find("] Init: QVPlayer init\n")) << where;
    EXPECT_NE(std::string::npos, text->find("Error(QVPlayer.cpp:")) << where;
    EXPECT_NE(std::string::npos, text->find("execLoginDomain: Login domain error - no domain found"))
        << where;
    EXPECT_EQ(std::string::npos, text->find("sensitive-marker")) << where;
    EXPECT_EQ(std::string::npos, text->find(kPassword)) << where;
    EXPECT_EQ(std::string::npos, text->find(kLoggedLoginCode)) << where;
    bool warning_seen = false;
    for (const std::string& line : Lines(*text)) {
      // The seconds have at least three digits, so 7 seconds reads "[007:" and passes, while
      // gtest's own "[ RUN" has a space after the bracket.
      if (line.find("[0") != 0) continue;  // gtest's own output on stderr
      EXPECT_TRUE(std::regex_match(line, kLine)) << where << ": " << line;
      warning_seen = warning_seen || std::regex_match(line, kWarning);
    }
    EXPECT_TRUE(warning_seen) << where;
  }
  // Every line of the file is a log line.
  for (const std::string& line : Lines(file)) {
    EXPECT_TRUE(std::regex_match(line, kLine)) << line;
  }
}

TEST_F(QVPlayerLoggingTest, EmptyLogFileOptionMeansNoFile) {
  // The log target is global. Clearing it first makes the level read below the result of this Init
  // and not a leftover.
  talk_base::LogMessage::LogToStream(nullptr, talk_base::NO_LOGGING);
  PostOption(QVPlayerConfiguration::kLogFile, QVObj(""));
  talk_base::Thread thread;
  QVPlayer player;
  player.Init(&thread);
  EXPECT_EQ(talk_base::NO_LOGGING, talk_base::LogMessage::GetLogToStream());
  EXPECT_EQ(talk_base::LS_INFO, talk_base::LogMessage::GetLogToDebug());
}

TEST_F(QVPlayerLoggingTest, LogFileIsRewrittenAtEachStart) {
  PostOption(QVPlayerConfiguration::kLogFile, QVObj(log_path_));
  // Both rounds use the same path, and the player of the first is destroyed before the second
  // starts. Only the text of the second may remain.
  for (int start = 0; start < 2; ++start) {
    talk_base::Thread thread;
    QVPlayer player;
    player.Init(&thread);
    LOG(LS_INFO) << "start " << start;
  }
  const std::string file = ReadFile(log_path_);
  EXPECT_EQ(std::string::npos, file.find("start 0"));
  EXPECT_NE(std::string::npos, file.find("start 1"));
}

}  // namespace
