/*
 * Exercises a DataManager without network traffic: handle numbering, ticket registration, and what
 * AddChannels does with a hub that lacks one or both data streams. The fixture gives each test a
 * fresh, initialised manager. A CountingStream in the hub shows whether the manager gave up a
 * reference that was not its own.
 */
#include "QVPlayer/DataManager.h"

#include <gtest/gtest.h>

#include <atomic>

#include "QVPlayer/QVDataHandler.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/CountingStream.h"
#include "tests/QVPlayer/FakeDataStreamHub.h"
#include "tests/common/QVSocket/LogCapture.h"

namespace {

class IgnoringHandler : public QVDataHandler {
 public:
  void OnData(int, int, void*, int, int) override {}
};

class DataManagerTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so no test runs on a manager
  // that failed to initialise.
  void SetUp() override { ASSERT_TRUE(manager_.Init()); }

  DataManager manager_;
  IgnoringHandler handler_;
};

TEST_F(DataManagerTest, HandlesCountUpFromOneAndAreNotReused) {
  EXPECT_EQ(manager_.RegisterSender(&handler_), 1);
  EXPECT_EQ(manager_.RegisterSender(&handler_), 2);
  // Handle 2 is free again, yet the next one is 3, so a late use of an old handle cannot reach a
  // newer sender.
  manager_.UnregisterSender(2);
  EXPECT_EQ(manager_.RegisterSender(&handler_), 3);
}

// The header's ticket field is 16 bits wide; a larger handle would reach
// nobody, so registration stops there.
TEST_F(DataManagerTest, NoHandleBeyondWhatTheHeaderCarries) {
  int last = 0;
  for (int i = 0; i < 65535; ++i) last = manager_.RegisterSender(&handler_);
  EXPECT_EQ(last, 65535);
  EXPECT_EQ(manager_.RegisterSender(&handler_), -1);
}

TEST_F(DataManagerTest, SendWithoutChannelsFails) {
  const int handle = manager_.RegisterSender(&handler_);
  EXPECT_EQ(manager_.Send(handle, "abc", 3), -1);
  EXPECT_EQ(manager_.GetDataService(nullptr), nullptr);
  EXPECT_FALSE(manager_.CanSendData());
}

TEST_F(DataManagerTest, SecondRegistrationOfATicketIsRefusedAndLogged) {
  LogCapture log;
  EXPECT_TRUE(manager_.RegisterTicket(5, &handler_));
  EXPECT_FALSE(manager_.RegisterTicket(5, &handler_));
  EXPECT_TRUE(log.Contains("Data Manager - ticket has been used"));
  // Unlike sender handles, a ticket number can be taken again once it is released.
  manager_.UnregisterTicket(5);
  EXPECT_TRUE(manager_.RegisterTicket(5, &handler_));
}

// No thread starts unless both data streams are there; a send stream found
// first stays set, so the service reports it can send.
TEST_F(DataManagerTest, AddChannelsNeedsBothStreams) {
  std::atomic<int> destroyed{0};
  EXPECT_FALSE(manager_.AddChannels(nullptr));

  FakeDataStreamHub empty;
  EXPECT_FALSE(manager_.AddChannels(&empty));
  EXPECT_FALSE(manager_.CanSendData());

  FakeDataStreamHub send_only;
  send_only.Put(QVStreamType_DataSend, new CountingStream(&destroyed));
  EXPECT_FALSE(manager_.AddChannels(&send_only));
  EXPECT_TRUE(manager_.CanSendData());
  EXPECT_FALSE(manager_.CanReceiveData());
  EXPECT_EQ(manager_.GetDataService(&send_only), nullptr);
  const int handle = manager_.RegisterSender(&handler_);
  // CanSendData only tells that a send stream is set. With no session running, the packet is
  // refused and not left waiting.
  EXPECT_EQ(manager_.Send(handle, "abc", 3), -1);

  // The failed AddChannels left the send stream set, so removal has to work for a hub whose
  // session did not start.
  manager_.RemoveChannels(&send_only);
  EXPECT_FALSE(manager_.CanSendData());
  EXPECT_EQ(destroyed.load(), 0);  // the hub still holds its stream
}

}  // namespace
