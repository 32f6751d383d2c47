/*
 * Checks the exact text the logger produces by pointing its log stream at a string and matching
 * that string against regular expressions. The fixture turns debug output off and installs the
 * stream before each test, then undoes both, because these settings are static on LogMessage and
 * would carry over into the next test. Each test logs through the macros and then inspects what
 * has gathered in text_.
 */
#include "base/LogMessage.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/StreamInterface.h"

namespace talk_base {
namespace {

// Collects what the logger writes to its log stream.
class MemoryStream : public StreamInterface {
 public:
  explicit MemoryStream(std::string* sink) : sink_(sink) {}
  StreamState GetState() const override { return SS_OPEN; }
  StreamResult Read(void*, size_t, size_t*, int*) override { return SR_EOS; }
  StreamResult Write(const void* data, size_t length, size_t* written, int*) override {
    sink_->append(static_cast<const char*>(data), length);
    if (written) *written = length;
    return SR_SUCCESS;
  }
  void Close() override {}

 private:
  std::string* sink_;
};

class LogMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_debug_ = LogMessage::GetLogToDebug();
    LogMessage::LogToDebug(NO_LOGGING);
    LogMessage::LogToStream(new MemoryStream(&text_), LS_INFO);
  }
  void TearDown() override {
    // Detaches the stream while text_, which it appends to, still exists; the fixture's members
    // are destroyed only after TearDown.
    LogMessage::LogToStream(nullptr, NO_LOGGING);
    LogMessage::LogToDebug(saved_debug_);
    LogMessage::LogThreads(false);
  }
  std::string text_;
  int saved_debug_ = LS_INFO;
};

struct FormatCase {
  LoggingSeverity severity;
  const char* pattern;  // after the time stamp
};

TEST_F(LogMessageTest, LinesCarryTimeStampAndWarningsTheirSource) {
  const FormatCase cases[] = {
      {LS_INFO, R"(Run: hello 7\n)"},
      {LS_WARNING, R"(Warning\(LogMessage_test\.cpp:\d+\): Run: hello 7\n)"},
      {LS_ERROR, R"(Error\(LogMessage_test\.cpp:\d+\): Run: hello 7\n)"},
  };
  for (const FormatCase& c : cases) {
    // The sink only ever grows and regex_match must cover the whole text, so a line left from the
    // previous case would fail this one.
    text_.clear();
    LOG_V(c.severity) << "Run: hello " << 7;
    // The stamp is three or more digits, a colon and exactly three digits, so "[000:042] Run:
    // hello 7" with its newline matches the LS_INFO case.
    const std::regex line(std::string(R"(^\[\d{3,}:\d{3}\] )") + c.pattern + "$");
    EXPECT_TRUE(std::regex_match(text_, line)) << "severity " << c.severity << ": " << text_;
  }
}

TEST_F(LogMessageTest, TagAndErrnoContext) {
  LOG_TAG(LS_INFO, "Recv") << "Error = " << 5;
  LOG_E(LS_ERROR, ECONNREFUSED) << "connect";
  // Both lines are matched as one text, which also fixes their order. 111 is the value of
  // ECONNREFUSED on Linux.
  const std::regex expected(
      R"(^\[\d{3,}:\d{3}\] Recv: Error = 5\n)"
      R"(\[\d{3,}:\d{3}\] Error\(LogMessage_test\.cpp:\d+\): connect: Connection refused \[111\]\n$)");
  EXPECT_TRUE(std::regex_match(text_, expected)) << text_;
}

TEST_F(LogMessageTest, MinimumSeverityFiltersLines) {
  LOG(LS_SENSITIVE) << "secret";
  LOG(LS_VERBOSE) << "chatter";
  EXPECT_EQ(text_, "");
  EXPECT_FALSE(LogMessage::Loggable(LS_SENSITIVE));
  EXPECT_TRUE(LogMessage::Loggable(LS_INFO));

  // Installing a stream with the lowest severity used here lets the same statement through, which
  // shows that the threshold comes from this call.
  LogMessage::LogToStream(new MemoryStream(&text_), LS_SENSITIVE);
  LOG(LS_SENSITIVE) << "secret";
  EXPECT_NE(text_.find("secret"), std::string::npos);
}

TEST_F(LogMessageTest, ThreadMarkFollowsTimeStamp) {
  LogMessage::LogThreads(true);
  LOG(LS_INFO) << "x";
  EXPECT_TRUE(std::regex_match(text_, std::regex(R"(^\[\d{3,}:\d{3}\] \[[0-9a-f]+\] x\n$)"))) << text_;
}

}  // namespace
}  // namespace talk_base
