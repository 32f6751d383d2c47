// The LAN peer reception and the host channels between two hosts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/LanDomain/LanAdv_Message.h"
#include "QVPlayer/LanDomain/QVLanDomain.h"
#include "QVPlayer/LanDomain/QVLanPeerReception.h"
#include "QVPlayer/LanDomain/QVLanStream.h"
#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamHub.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"

namespace {

// Drives the LAN reception with plain sockets and, for the host streams, with a Python peer on
// host 2. A client connects and sends a first byte; the reception then raises
// SignalStreamAccepted, where AcceptedStreams takes a reference and wakes the waiting test. In the
// last test that accepted stream names the authenticated peer, a second thread opens the host
// channels, and the peer connects its streams in a fixed order once it is told to go. Accepting
// happens on another thread, so the waits are bounded and the recorder locks its lists.
constexpr int kReceptionPort = 6618;
constexpr int kVideoPort = 6619;

// Keeps every stream the reception hands out, as the broker does: with a
// reference of its own.
class AcceptedStreams : public sigslot::has_slots<> {
 public:
  // Gives back the one reference that OnAccepted took on each stream. Pointers obtained from
  // WaitForStream should not be used after this.
  ~AcceptedStreams() override {
    for (QVStream* stream : streams_) stream->Release();
  }

  // The reference must be taken inside the handler, because a stream that nobody holds after the
  // signal is closed. Both lists grow under one lock, so index n means the same connection in
  // each.
  void OnAccepted(QVLiveDomain* domain, QVStream* stream) {
    stream->AddRef();
    std::lock_guard<std::mutex> lock(mutex_);
    domains_.push_back(domain);
    streams_.push_back(stream);
    changed_.notify_all();
  }

  // The n-th stream (0-based), waiting for it (bounded).
  QVStream* WaitForStream(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(landisc::kEventWaitMs),
                      [&] { return streams_.size() > n; });
    // Checked again because the wait may have timed out, in which case the result is null. The
    // pointer is borrowed: the caller must not release it.
    return streams_.size() > n ? streams_[n] : nullptr;
  }

  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_.size();
  }

  // Call it after WaitForStream(n) has succeeded; at() throws for an index that has not arrived.
  QVLiveDomain* domain(size_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    return domains_.at(n);
  }

 private:
  std::mutex mutex_;  // guards the lists between the reception thread and the test
  std::condition_variable changed_;
  std::vector<QVLiveDomain*> domains_;
  std::vector<QVStream*> streams_;
};

int Socket(int type) { return socket(AF_INET, type, 0); }

// The ip must be a numeric IPv4 address, since no name lookup takes place. The port is converted
// to network byte order.
sockaddr_in Address(const std::string& ip, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
  return address;
}

// Sets no address reuse option, so it fails while another socket holds the port. The tests use it
// both to occupy a port and to probe whether one is free.
bool Bind(int sock, const std::string& ip, int port) {
  const sockaddr_in address = Address(ip, port);
  return bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A connected TCP socket, or -1.
int Connect(const std::string& ip, int port) {
  // The caller closes a socket that is returned. A failed one is closed here, so repeated attempts
  // do not use up descriptors.
  const int sock = Socket(SOCK_STREAM);
  const sockaddr_in address = Address(ip, port);
  if (connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return sock;
  close(sock);
  return -1;
}

// Retries while nothing listens yet (bounded).
int ConnectWhenListening(const std::string& ip, int port) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(landisc::kEventWaitMs);
  for (;;) {
    const int sock = Connect(ip, port);
    // The deadline is checked after an attempt, so at least one is made. When time is up, the last
    // failure is returned as -1.
    if (sock >= 0 || std::chrono::steady_clock::now() >= end) return sock;
    std::this_thread::sleep_for(std::chrono::milliseconds(landisc::kPollStepMs));
  }
}

// Whether the peer closed the connection before the bound passed. A close
// that leaves bytes of ours unread arrives as a reset.
bool ClosedByPeer(int sock) {
  pollfd fd{sock, POLLIN, 0};
  // Poll also reports a socket as readable at end of stream. A timeout gives 0 and an error -1,
  // and neither counts as closed.
  if (poll(&fd, 1, landisc::kEventWaitMs) <= 0) return false;
  char byte;
  const ssize_t got = recv(sock, &byte, 1, 0);
  // recv gives 0 for an orderly close. A received byte means the peer is still talking, so that
  // returns false.
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

class LanPeerReceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    ASSERT_TRUE(domain_.Init());
    ASSERT_TRUE(domain_.Login("alice", "secret"));
    // Borrowed from domain_, which owns the reception.
    reception_ = static_cast<QVLanPeerReception*>(domain_.GetPeerReception().get());
    ASSERT_NE(reception_, nullptr);
  }

  const std::string self_ = qvtest::Peer(1).address;
  QVLanDomain domain_;
  QVLanPeerReception* reception_ = nullptr;
};

TEST_F(LanPeerReceptionTest, HandsOutAcceptedConnectionsAndRestartsAfterStop) {
  AcceptedStreams accepted;
  reception_->SignalStreamAccepted.connect(&accepted, &AcceptedStreams::OnAccepted);
  // Both rounds share one recorder that keeps its streams, so the second round waits for index 1
  // while index 0 still holds the first connection.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first start" : "after a stop");
    reception_->Start();
    ASSERT_TRUE(reception_->IsRunning());
    const int client = Connect(self_, kReceptionPort);
    ASSERT_GE(client, 0);
    // A connection is handed out once the peer has said something.
    ASSERT_EQ(send(client, "auth", 4, 0), 4);
    QVStream* stream = accepted.WaitForStream(static_cast<size_t>(round));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(accepted.domain(static_cast<size_t>(round)), &domain_);
    char request[4];
    size_t read = 0;
    int error = 0;
    // All four bytes must still be readable: the reception waits for the first byte but must not
    // consume it.
    EXPECT_EQ(stream->ReadWithTimeout(request, 4, &read, &error, 10, 0), talk_base::SR_SUCCESS);
    EXPECT_EQ(std::string(request, read), "auth");
    close(client);

    reception_->Stop();
    EXPECT_FALSE(reception_->IsRunning());
    // A listening socket would complete this connection even if nobody accepted it, so the failure
    // proves that the listener is gone.
    EXPECT_LT(Connect(self_, kReceptionPort), 0) << "the listener stays after Stop";
  }
}

TEST_F(LanPeerReceptionTest, StreamThatNobodyKeepsIsClosed) {
  reception_->Start();
  ASSERT_TRUE(reception_->IsRunning());
  const int client = Connect(self_, kReceptionPort);
  ASSERT_GE(client, 0);
  // One byte is enough to have the connection handed out. No slot is connected here, so nobody
  // takes a reference and the stream has to be closed.
  ASSERT_EQ(send(client, "a", 1, 0), 1);
  EXPECT_TRUE(ClosedByPeer(client));
  close(client);
}

// A silent connection is never handed out: it is let go after the
// first-byte deadline, while a connection behind it is served at once.
TEST_F(LanPeerReceptionTest, SilentConnectionIsLetGoAndHoldsUpNobody) {
  AcceptedStreams accepted;
  reception_->SignalStreamAccepted.connect(&accepted, &AcceptedStreams::OnAccepted);
  reception_->Start();
  ASSERT_TRUE(reception_->IsRunning());
  // Connects first and stays quiet, so a reception that waited on connections one at a time would
  // be stuck here when the next one arrives.
  const int silent = Connect(self_, kReceptionPort);
  ASSERT_GE(silent, 0);
  const int speaking = Connect(self_, kReceptionPort);
  ASSERT_GE(speaking, 0);
  ASSERT_EQ(send(speaking, "auth", 4, 0), 4);
  QVStream* stream = accepted.WaitForStream(0);
  ASSERT_NE(stream, nullptr);
  char request[4];
  size_t read = 0;
  int error = 0;
  EXPECT_EQ(stream->ReadWithTimeout(request, 4, &read, &error, 10, 0), talk_base::SR_SUCCESS);
  EXPECT_EQ(std::string(request, read), "auth");
  // Waits out the first-byte deadline, which must therefore be shorter than the poll bound in
  // ClosedByPeer.
  EXPECT_TRUE(ClosedByPeer(silent));
  EXPECT_EQ(1u, accepted.size()) << "the silent connection was handed out";
  close(silent);
  close(speaking);
  reception_->Stop();
}

TEST_F(LanPeerReceptionTest, HeldReceptionPortStartsNothing) {
  // Occupies the TCP port on all addresses before Start, so the reception cannot listen.
  const int holder = Socket(SOCK_STREAM);
  ASSERT_TRUE(Bind(holder, "0.0.0.0", kReceptionPort));
  ASSERT_EQ(listen(holder, 1), 0);
  reception_->Start();
  EXPECT_FALSE(reception_->IsRunning());
  // The advertiser did not start: its scan port is free.
  const int udp = Socket(SOCK_DGRAM);
  EXPECT_TRUE(Bind(udp, "0.0.0.0", LanAdv_Message::kScanPort));
  close(udp);
  close(holder);
}

TEST_F(LanPeerReceptionTest, HeldScanPortStartsNothingAndFreesTheReceptionPort) {
  // Here the UDP port is taken and the TCP port is free, so the listener has to be given up when
  // the advertiser cannot start.
  const int holder = Socket(SOCK_DGRAM);
  ASSERT_TRUE(Bind(holder, "0.0.0.0", LanAdv_Message::kScanPort));
  reception_->Start();
  EXPECT_FALSE(reception_->IsRunning());
  EXPECT_LT(Connect(self_, kReceptionPort), 0) << "a listener that nobody accepts on";
  close(holder);
}

// Host 2 authenticates on the reception port, then opens the session
// streams; a connection from any other address, and one more than the
// session expects, are closed.
const char* kPeerScript = R"(
import socket, sys, time
host = sys.argv[1]
def connect(port):
    for _ in range(400):
        try:
            return socket.create_connection((host, port), timeout=20)
        except OSError:
            time.sleep(0.05)
    raise SystemExit("cannot connect to %d" % port)
auth = connect(6618)
auth.sendall(b"h")  # a peer speaks first: the reception hands out nothing silent
print("auth-connected", flush=True)
if auth.recv(1) != b"g":
    raise SystemExit("no go")
control = connect(6619); control.sendall(b"A")
command_send = connect(6619); command_send.sendall(b"B")
extra = connect(6619)
print("extra-closed" if extra.recv(1) == b"" else "extra-open", flush=True)
audio = connect(6620); audio.sendall(b"C")
print("done", flush=True)
time.sleep(120)
)";

// A file that does not exist yet reads as an empty string, so WaitForText can poll before the peer
// has written anything.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits (bounded, polling) until the file holds the text.
bool WaitForText(const std::string& path, const std::string& text) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(landisc::kEventWaitMs);
  // The text is looked for before the clock is checked, so text already there is found without a
  // delay.
  while (ReadFile(path).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(landisc::kPollStepMs));
  }
  return true;
}

std::string ReadOne(QVStream* stream) {
  char byte = 0;
  size_t read = 0;
  int error = 0;
  // A failed read gives an empty string, which matches none of the expected letters.
  if (stream->ReadWithTimeout(&byte, 1, &read, &error, 10, 0) != talk_base::SR_SUCCESS) return "";
  return std::string(1, byte);
}

TEST_F(LanPeerReceptionTest, HostStreamsComeOnlyFromTheAuthenticatedPeer) {
  AcceptedStreams accepted;
  reception_->SignalStreamAccepted.connect(&accepted, &AcceptedStreams::OnAccepted);
  reception_->Start();
  ASSERT_TRUE(reception_->IsRunning());

  const std::string output = landisc::MakeTempDir() + "/peer.txt";
  // Python puts what follows the -c script into sys.argv, so self_ becomes the host that the
  // script connects to.
  qvtest::PeerProcess peer(2, {"python3", "-c", kPeerScript, self_}, output);
  QVStream* auth = accepted.WaitForStream(0);
  ASSERT_NE(auth, nullptr);
  ASSERT_EQ(static_cast<QVLanStream*>(auth)->GetRemoteAddress().IPAsString(), qvtest::Peer(2).address);
  // Must come before the channels open, since they keep only streams from this peer's address.
  ASSERT_TRUE(domain_.SetAuthenticatedPeer(auth));

  QVStreamHub* hub = nullptr;
  // The call does not return until the expected streams are there, so it needs its own thread
  // while the test plays the stranger and then the go signal. hub is read only after join, which
  // makes the assignment visible here.
  std::thread host([&] { hub = domain_.OpenHostChannels(4 | 16 | 2, nullptr); });

  // This host is not the peer that authenticated.
  const int stranger = ConnectWhenListening(self_, kVideoPort);
  // EXPECT and not ASSERT until the join: returning early would destroy a joinable std::thread,
  // which terminates the program.
  EXPECT_GE(stranger, 0);
  if (stranger >= 0) {
    EXPECT_TRUE(ClosedByPeer(stranger)) << "a stream from another address was kept";
    close(stranger);
  }

  size_t written = 0;
  int error = 0;
  // The go byte releases the script, which then opens its streams.
  EXPECT_EQ(auth->WriteAll("g", 1, &written, &error), talk_base::SR_SUCCESS);
  host.join();
  ASSERT_NE(hub, nullptr) << "host channels not completed; peer said: " << ReadFile(output);
  ASSERT_NE(hub->GetStream(4).get(), nullptr);
  ASSERT_NE(hub->GetStream(16).get(), nullptr);
  ASSERT_NE(hub->GetStream(2).get(), nullptr);
  // The first two streams share port 6619 and are told apart by order of arrival: A becomes stream
  // 4 and B stream 16. C comes through port 6620 and becomes stream 2.
  EXPECT_EQ(ReadOne(hub->GetStream(4).get()), "A");
  EXPECT_EQ(ReadOne(hub->GetStream(16).get()), "B");
  EXPECT_EQ(ReadOne(hub->GetStream(2).get()), "C");
  // The script prints its verdict on the extra connection before "done", so once "done" is there
  // the next check can read the file without waiting.
  EXPECT_TRUE(WaitForText(output, "done")) << ReadFile(output);
  EXPECT_NE(ReadFile(output).find("extra-closed"), std::string::npos) << ReadFile(output);
  // Gives back the test's reference to the hub, after the last read from its streams.
  hub->Release();
}

}  // namespace
