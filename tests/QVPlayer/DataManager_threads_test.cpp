/*
 * Runs DataManager sessions over real loopback TCP, with the test playing the peer. A DataSession
 * puts our ends of two connections into a hub, AddChannels starts the session, and a test then
 * sends through the DataService or writes raw frames from the far end. Results come back as events
 * on the session's threads, and RecordingHandler passes them to the test thread under a mutex. A
 * ticket's handler must be registered before the peer writes, because packets for an unknown
 * ticket are dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/DataManager.h"
#include "QVPlayer/DataService.h"
#include "QVPlayer/QVDataHandler.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/FakeDataStreamHub.h"
#include "tests/QVPlayer/LoopbackTcpStream.h"
#include "tests/common/QVSocket/LogCapture.h"
#include "base/ByteOrder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Generous: only a broken service ever waits this long.
constexpr auto kPatience = std::chrono::seconds(20);

// The payload is a copy, because the received buffer is freed inside OnData; it stays empty for
// events other than kReceived.
struct DataEvent {
  int id;
  int event;
  std::string payload;
  int size;
  int status;
};

// Records every event; takes the received buffers as the contract says.
class RecordingHandler : public QVDataHandler {
 public:
  // A kReceived buffer belongs to the handler, which must release it with std::free. The hook runs
  // before the mutex is taken, so it may call back into the manager without blocking a waiting
  // test, and an event becomes visible only once its hook has returned.
  void OnData(int id, int event, void* data, int size, int status) override {
    std::string payload;
    if (event == kReceived) {
      payload.assign(static_cast<const char*>(data), static_cast<size_t>(size));
      std::free(data);
    }
    if (on_event) on_event();
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({id, event, payload, size, status});
    changed_.notify_all();
  }

  // Returns true once at least count events exist, counting those recorded before the call, and
  // false when kPatience runs out.
  bool WaitForEvents(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return events_.size() >= count; });
  }

  // Returns a copy, so the caller can look through it without the lock while the service's thread
  // adds more.
  std::vector<DataEvent> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

  // Runs on the service's thread before the event is recorded.
  std::function<void()> on_event;

 private:
  std::mutex mutex_;  // guards events_
  std::condition_variable changed_;
  std::vector<DataEvent> events_;
};

// Builds four 16-bit big-endian fields, type, reserved, length and ticket, followed by the
// payload. Frame(4, 7, "hello") is 00 04 00 00 00 05 00 07 and then the five letters. The payload
// must not exceed 65535 bytes, or the cast length would wrap.
Bytes Frame(uint16_t type, uint16_t ticket, const std::string& payload, uint16_t reserved = 0) {
  const size_t length = payload.size();
  Bytes frame(8 + length);
  talk_base::PutBigEndian16(&frame[0], type);
  talk_base::PutBigEndian16(&frame[2], reserved);
  talk_base::PutBigEndian16(&frame[4], static_cast<uint16_t>(length));
  talk_base::PutBigEndian16(&frame[6], ticket);
  std::copy(payload.begin(), payload.end(), frame.begin() + 8);
  return frame;
}

Bytes Joined(const std::vector<Bytes>& parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// Each direction of the session is a real loopback connection; the test
// plays the peer on the far ends.
class Connection {
 public:
  // Takes a reference of its own to each end, given back in the destructor, so both streams last
  // as long as this object whatever the hub or manager releases. GoogleTest's ASSERT macros cannot
  // be used in a constructor, so failure is left for ok() to report.
  Connection() {
    const auto pair = LoopbackTcpStream::ConnectedPair();
    ours_ = pair.first;
    peer_ = pair.second;
    if (ours_ != nullptr) ours_->AddRef();
    if (peer_ != nullptr) peer_->AddRef();
  }
  ~Connection() {
    if (ours_ != nullptr) ours_->Release();
    if (peer_ != nullptr) peer_->Release();
  }
  bool ok() const { return ours_ != nullptr; }
  LoopbackTcpStream* ours() { return ours_; }
  LoopbackTcpStream* peer() { return peer_; }

 private:
  LoopbackTcpStream* ours_ = nullptr;
  LoopbackTcpStream* peer_ = nullptr;
};

// The hub is declared last and so destroyed first, while both connections still hold their
// references to the streams.
class DataSession {
 public:
  DataSession() {
    hub.Put(QVStreamType_DataSend, outgoing.ours());
    hub.Put(QVStreamType_DataReceive, incoming.ours());
  }
  bool ok() const { return outgoing.ok() && incoming.ok(); }

  bool PeerWrites(const Bytes& bytes) {
    size_t written = 0;
    int error = 0;
    return incoming.peer()->WriteWithTimeout(bytes.data(), bytes.size(), &written, &error, 10) ==
           talk_base::SR_SUCCESS;
  }

  // The read's result is ignored and the vector cut to the bytes that arrived, so an early end
  // shows up as a mismatch in the caller's comparison.
  Bytes PeerReads(size_t length) {
    Bytes bytes(length);
    size_t read = 0;
    int error = 0;
    outgoing.peer()->ReadWithTimeout(bytes.data(), length, &read, &error, 20, 0);
    bytes.resize(read);
    return bytes;
  }

  Connection outgoing;  // our data send stream
  Connection incoming;  // our data receive stream
  FakeDataStreamHub hub;
};

// Members are destroyed in reverse order: the manager goes before the session whose streams it
// uses, and the log capture goes last. Some tests remove the channels themselves, so the removal
// in TearDown must also work for a hub no longer in use.
class DataServiceOnTcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok()) << "no loopback TCP";
    ASSERT_TRUE(manager_.Init());
    ASSERT_TRUE(manager_.AddChannels(&session_.hub));
    service_ = manager_.GetDataService(&session_.hub);
    ASSERT_NE(service_, nullptr);
  }
  void TearDown() override { manager_.RemoveChannels(&session_.hub); }

  LogCapture log_;
  DataSession session_;
  DataManager manager_;
  DataService* service_ = nullptr;
};

TEST_F(DataServiceOnTcpTest, PacketsGoOutBehindTheirHeaderWithTheHandleAsTicket) {
  RecordingHandler first, second;
  const int handle1 = service_->RegisterSender(&first);
  const int handle2 = service_->RegisterSender(&second);
  ASSERT_EQ(handle1, 1);
  ASSERT_EQ(handle2, 2);
  EXPECT_TRUE(service_->CanSendData());
  EXPECT_TRUE(service_->CanReceiveData());

  // The result counts payload bytes without the 8 header bytes. An empty packet gives 0 and an
  // unknown handle -1.
  EXPECT_EQ(service_->Send(handle2, "abc", 3), 3);
  EXPECT_EQ(service_->Send(handle1, "abc", 0), 0);
  EXPECT_EQ(service_->Send(99, "abc", 3), -1);
  EXPECT_EQ(service_->Send(handle1, "Z", 1), 1);

  // Two packets of type 4: length 3 for ticket 2, then length 1 for ticket 1. Any byte written by
  // the empty or the refused send would shift this sequence.
  const Bytes expected = {0x00, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 'a', 'b', 'c',
                          0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 'Z'};
  EXPECT_EQ(session_.PeerReads(expected.size()), expected);
  ASSERT_TRUE(first.WaitForEvents(1));
  ASSERT_TRUE(second.WaitForEvents(1));
  // The empty send made no event: handle 1's only event is for "Z".
  ASSERT_EQ(first.Events().size(), 1u);
  EXPECT_EQ(first.Events()[0].id, 1);
  EXPECT_EQ(first.Events()[0].event, QVDataHandler::kSent);
  EXPECT_EQ(second.Events()[0].id, 2);
  EXPECT_EQ(second.Events()[0].event, QVDataHandler::kSent);
}

// What the 16-bit length cannot say is refused before anything is written.
TEST_F(DataServiceOnTcpTest, RefusesWhatTheHeaderCannotCarry) {
  RecordingHandler sender;
  const int handle = service_->RegisterSender(&sender);
  const std::string largest(65535, 'x');
  const std::string too_large(65536, 'y');
  // 65536 is 0x10000 and would be cut to 0 in the length field; the peer would then take the
  // payload for further headers.
  EXPECT_EQ(service_->Send(handle, too_large.data(), 65536), -1);
  EXPECT_EQ(service_->Send(handle, "abc", -1), -1);
  EXPECT_EQ(service_->Send(handle, nullptr, 3), -1);
  EXPECT_EQ(service_->Send(handle, largest.data(), 65535), 65535);

  const Bytes header = session_.PeerReads(8);
  EXPECT_EQ(header, (Bytes{0x00, 0x04, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x01}));
  // Reading on also makes room in the socket buffers, without which a write this large may not
  // finish.
  const Bytes payload = session_.PeerReads(65535);
  EXPECT_EQ(std::string(payload.begin(), payload.end()), largest);
  ASSERT_TRUE(sender.WaitForEvents(1));
  EXPECT_EQ(sender.Events().size(), 1u);
}

TEST_F(DataServiceOnTcpTest, PacketsReachTheirTicketsAndTheStreamStaysInStep) {
  RecordingHandler seven, eight;
  ASSERT_TRUE(service_->RegisterTicket(7, &seven));
  ASSERT_TRUE(service_->RegisterTicket(8, &eight));
  // Another type's payload that looks like a packet must not be read as one.
  const Bytes disguised = Frame(4, 7, "not for you");
  // The type 9 frame carries a complete type 4 frame of 8 + 11 = 19 bytes. A reader that skipped
  // only the outer header would deliver "not for you" to ticket 7.
  ASSERT_TRUE(session_.PeerWrites(Joined({
      Frame(4, 7, "hello"),
      Frame(9, 7, std::string(disguised.begin(), disguised.end())),
      Frame(4, 99, "zz"),                   // nobody's ticket: read and dropped
      Frame(4, 8, "", 0xABCD),              // empty, reserved field not zero
      Frame(4, 8, "world"),
  })));

  // One thread handles the frames in order, so once the last one has arrived, those before it are
  // done and ticket 7 can be checked without a wait.
  ASSERT_TRUE(eight.WaitForEvents(2));
  const std::vector<DataEvent> to_eight = eight.Events();
  EXPECT_EQ(to_eight[0].event, QVDataHandler::kReceived);
  // An empty packet still makes an event, and its reserved value of 0xABCD does not matter.
  EXPECT_EQ(to_eight[0].size, 0);
  EXPECT_EQ(to_eight[1].id, 8);
  EXPECT_EQ(to_eight[1].event, QVDataHandler::kReceived);
  EXPECT_EQ(to_eight[1].payload, "world");
  EXPECT_EQ(to_eight[1].status, 0);
  const std::vector<DataEvent> to_seven = seven.Events();
  ASSERT_EQ(to_seven.size(), 1u);
  EXPECT_EQ(to_seven[0].payload, "hello");
}

TEST_F(DataServiceOnTcpTest, PacketCutShortIsReportedToItsTicket) {
  RecordingHandler seven;
  ASSERT_TRUE(service_->RegisterTicket(7, &seven));
  Bytes cut = Frame(4, 7, "0123456789");
  // The header promises 10 bytes but only 3 follow. Its ticket was read in full, so the error can
  // go to that ticket's handler.
  cut.resize(8 + 3);
  ASSERT_TRUE(session_.PeerWrites(cut));
  session_.incoming.peer()->Close();

  ASSERT_TRUE(seven.WaitForEvents(1));
  EXPECT_EQ(seven.Events()[0].id, 7);
  EXPECT_EQ(seven.Events()[0].event, QVDataHandler::kError);
  EXPECT_EQ(seven.Events()[0].size, 0);
  // Called from outside the session's threads, the removal waits for them, so the lines they log
  // on their way out are there to be checked.
  manager_.RemoveChannels(&session_.hub);
  EXPECT_TRUE(log_.Contains("Read Data packet error!"));
  EXPECT_TRUE(log_.Contains("Data Manager error and exiting!!!"));
}

// Ways for the receive stream to end before a whole header has arrived, with the status the
// listeners should get.
struct StreamEnd {
  const char* what;
  bool reset;  // the peer resets the connection instead of ending it
  int status;
};

class StreamEndTest : public DataServiceOnTcpTest,
                      public ::testing::WithParamInterface<StreamEnd> {};

INSTANTIATE_TEST_SUITE_P(Ends, StreamEndTest,
                         ::testing::Values(StreamEnd{"header cut short", false,
                                                     QVDataHandler::kStatusShortHeader},
                                           StreamEnd{"connection reset", true,
                                                     QVDataHandler::kStatusStreamFailed}));

TEST_P(StreamEndTest, TheListenersHearOfIt) {
  RecordingHandler listener, ticket;
  ASSERT_TRUE(service_->AddListener(&listener));
  // A second entry for the same listener would make it hear each error twice.
  EXPECT_FALSE(service_->AddListener(&listener));
  // Without a whole header no ticket is known, and the error carries id 0. This handler on the
  // real ticket 0 shows that such an error is not delivered as if it belonged to a ticket.
  ASSERT_TRUE(service_->RegisterTicket(0, &ticket));
  if (GetParam().reset) {
    session_.incoming.peer()->Abort();
  } else {
    ASSERT_TRUE(session_.PeerWrites({0x00, 0x04, 0x00}));
    session_.incoming.peer()->Close();
  }

  ASSERT_TRUE(listener.WaitForEvents(1));
  const DataEvent event = listener.Events()[0];
  EXPECT_EQ(event.id, 0);
  EXPECT_EQ(event.event, QVDataHandler::kError);
  EXPECT_EQ(event.status, GetParam().status);
  EXPECT_TRUE(ticket.Events().empty());
}

// After a failed write the sender has ended; a packet sent then would go
// nowhere, so it is refused rather than counted as sent.
TEST_F(DataServiceOnTcpTest, SendAfterTheSenderFailedIsRefused) {
  RecordingHandler sender;
  const int handle = service_->RegisterSender(&sender);
  session_.outgoing.ours()->Close();
  // Send returns 1 although the write will fail: it only hands the packet over, and the failure
  // comes later as an event.
  EXPECT_EQ(service_->Send(handle, "a", 1), 1);

  // The second Send must wait for this event; before it, the sender may not have ended and could
  // still accept a packet.
  ASSERT_TRUE(sender.WaitForEvents(1));
  const DataEvent failure = sender.Events()[0];
  EXPECT_EQ(failure.id, handle);
  EXPECT_EQ(failure.event, QVDataHandler::kError);
  EXPECT_NE(failure.status, 0);
  EXPECT_EQ(service_->Send(handle, "b", 1), -1);
  manager_.RemoveChannels(&session_.hub);
  EXPECT_TRUE(log_.Contains(" Send Data header error"));
  EXPECT_TRUE(log_.Contains("Data Manager error and exiting!!!"));
}

TEST_F(DataServiceOnTcpTest, RemovingChannelsEndsTheSession) {
  RecordingHandler sender;
  const int handle = service_->RegisterSender(&sender);
  manager_.RemoveChannels(&session_.hub);
  // The handle was valid a moment ago, so this refusal comes from the ended session. The call goes
  // through the manager because the hub no longer has a service.
  EXPECT_EQ(manager_.Send(handle, "a", 1), -1);
  EXPECT_FALSE(manager_.CanSendData());
  EXPECT_FALSE(manager_.CanReceiveData());
  EXPECT_EQ(manager_.GetDataService(&session_.hub), nullptr);
  EXPECT_TRUE(log_.Contains("Data Sender stopped!"));
  EXPECT_TRUE(log_.Contains("Data Receiver stopped!"));
  EXPECT_TRUE(sender.Events().empty());
}

// Handlers run on the session's own threads, which a removal cannot join
// from there; it must still return, and the manager serve a new session.
enum class Inside { kTicketHandler, kCompletionHandler, kListener };

class RemoveFromHandlerTest : public DataServiceOnTcpTest,
                              public ::testing::WithParamInterface<Inside> {};

INSTANTIATE_TEST_SUITE_P(Handlers, RemoveFromHandlerTest,
                         ::testing::Values(Inside::kTicketHandler, Inside::kCompletionHandler,
                                           Inside::kListener));

TEST_P(RemoveFromHandlerTest, RemovalReturnsAndANewSessionWorks) {
  RecordingHandler handler;
  std::atomic<bool> removed{false};
  handler.on_event = [this, &removed] {
    // exchange returns the old value, so only the first event removes the channels and later ones
    // pass through.
    if (!removed.exchange(true)) manager_.RemoveChannels(&session_.hub);
  };
  switch (GetParam()) {
    case Inside::kTicketHandler:
      ASSERT_TRUE(service_->RegisterTicket(3, &handler));
      ASSERT_TRUE(session_.PeerWrites(Frame(4, 3, "bye")));
      break;
    case Inside::kCompletionHandler:
      ASSERT_EQ(service_->Send(service_->RegisterSender(&handler), "bye", 3), 3);
      break;
    case Inside::kListener:
      ASSERT_TRUE(service_->AddListener(&handler));
      // Closing between two packets, with no header begun, also reaches the listeners.
      session_.incoming.peer()->Close();
      break;
  }
  // The event is recorded only after the hook returns, so this wait also proves that
  // RemoveChannels came back and did not wait for the thread it was running on.
  ASSERT_TRUE(handler.WaitForEvents(1));
  EXPECT_TRUE(removed.load());
  EXPECT_EQ(manager_.GetDataService(&session_.hub), nullptr);
  EXPECT_FALSE(manager_.CanSendData());

  DataSession next;
  ASSERT_TRUE(next.ok());
  ASSERT_TRUE(manager_.AddChannels(&next.hub));
  RecordingHandler ticket;
  ASSERT_TRUE(manager_.RegisterTicket(11, &ticket));
  ASSERT_TRUE(next.PeerWrites(Frame(4, 11, "again")));
  ASSERT_TRUE(ticket.WaitForEvents(1));
  EXPECT_EQ(ticket.Events()[0].payload, "again");
  // TearDown removes only the fixture's hub, so this session has to end here, before next goes out
  // of scope.
  manager_.RemoveChannels(&next.hub);
}

TEST_F(DataServiceOnTcpTest, SecondSessionIsRefusedWhileOneRuns) {
  DataSession other;
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(manager_.AddChannels(&other.hub));
  // The refused call must leave the running session in place, with the same service object.
  EXPECT_EQ(manager_.GetDataService(&session_.hub), service_);
}

// Senders come and go on other threads while one sends; each Send looks its
// handle up in the table they change.
TEST_F(DataServiceOnTcpTest, SendingWhileSendersRegisterOnOtherThreads) {
  constexpr int kPackets = 300;
  constexpr int kRegistrations = 2000;
  RecordingHandler steady, passing;
  service_->RegisterSender(&passing);  // the table is never down to one entry
  const int handle = service_->RegisterSender(&steady);
  std::thread churn([this, &passing] {
    for (int i = 0; i < kRegistrations; ++i) {
      service_->UnregisterSender(service_->RegisterSender(&passing));
    }
  });
  // Each packet is 8 header bytes and 1 payload byte, so 300 packets make 2700 bytes. Reading them
  // meanwhile keeps the sender from stalling on full buffers.
  std::thread drain([this] { session_.PeerReads(kPackets * 9); });
  int accepted = 0;
  // An accepted packet adds 1 and a refused one -1, so the sum reaches 300 only if none was
  // refused.
  for (int i = 0; i < kPackets; ++i) accepted += service_->Send(handle, "x", 1);
  churn.join();
  drain.join();
  EXPECT_EQ(accepted, kPackets);
  ASSERT_TRUE(steady.WaitForEvents(kPackets));
  // Nothing was sent with the passing handles, so an event here would mean that a lookup found the
  // wrong entry.
  EXPECT_TRUE(passing.Events().empty());
}

}  // namespace
