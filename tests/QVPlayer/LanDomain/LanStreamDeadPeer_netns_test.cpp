// A receiver on the other test host that vanishes without closing, as one
// whose power went: its host's packet filter drops everything of the
// connection from then on (no FIN, no RST). Each stream notices within its
// bound and reports the lost connection as an error, whether it waited for
// the peer's next word with nothing in flight or after sending data the
// peer never acknowledged.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVPlayer/LanDomain/QVLanStream.h"
#include "base/SocketAddress.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "common/QVSocket/QVSocketManager.h"
#include "tests/QVPlayer/LanDomain/LanDiscoveryNetnsSupport.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/NetnsEnvironment.h"

namespace {

constexpr int kPort = 7011;
// How long the streams may take to notice: the kernel's detection (about
// 20 s) and room for a loaded machine.
constexpr double kNoticeBoundSeconds = 45;

// A peer on host 2 that accepts connections, reads and discards what comes,
// and never closes on its own.
const char kSilentPeer[] =
    "import socket, threading, time\n"
    "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
    "s.bind(('0.0.0.0', 7011)); s.listen(4)\n"
    "def drain(c):\n"
    "    while c.recv(65536): pass\n"
    "while True:\n"
    "    c, _ = s.accept(); threading.Thread(target=drain, args=(c,), daemon=True).start()\n";

class LanStreamDeadPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TEST_NAMESPACE();
    dir_ = landisc::MakeTempDir();
    peer_ = std::make_unique<qvtest::PeerProcess>(
        2, std::vector<std::string>{"/usr/bin/python3", "-c", kSilentPeer}, dir_ + "/peer.out");
  }

  // A stream connected to the peer (retried while it is not listening yet).
  std::unique_ptr<QVLanStream> Connect() {
    const talk_base::SocketAddress address(qvtest::Peer(2).address, kPort);
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto stream = std::make_unique<QVLanStream>(QVSocketManager::Instance()->CreateAsyncSocket(SOCK_STREAM));
      int error = 0;
      if (stream->Connect(address, &error, 5) == QVLanStream::kConnected) return stream;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no connection to the peer";
    return nullptr;
  }

  // From now on host 2 neither answers nor resets anything on the port.
  void PowerThePeerOff() {
    const std::string rules = "table inet qvtest_dead_peer {\n"
                              "  chain in { type filter hook input priority 0; policy accept; tcp dport " +
                              std::to_string(kPort) + " drop; }\n"
                              "  chain out { type filter hook output priority 0; policy accept; tcp sport " +
                              std::to_string(kPort) + " drop; }\n"
                              "}\n";
    const std::string path = dir_ + "/dead-peer.nft";
    std::ofstream(path) << rules;
    int status = -1;
    const std::string output =
        qvtest::CommandOutput("ip netns exec " + qvtest::Peer(2).ns + " nft -f " + path + " 2>&1", &status);
    ASSERT_EQ(0, status) << "nft: " << output;
  }

  std::string dir_;
  std::unique_ptr<qvtest::PeerProcess> peer_;
};

TEST_F(LanStreamDeadPeerTest, AVanishedReceiverIsReportedAsALostConnection) {
  struct Case {
    const char* name;
    size_t unacknowledged;  // sent just after the peer went
  };
  const Case cases[] = {{"idle, waiting for the peer's word", 0}, {"with data in flight", 64 * 1024}};
  std::vector<std::unique_ptr<QVLanStream>> streams;
  for (size_t i = 0; i < std::size(cases); ++i) {
    streams.push_back(Connect());
    ASSERT_NE(streams.back(), nullptr);
    // The connection works before the peer goes.
    size_t written = 0;
    int error = 0;
    ASSERT_EQ(streams.back()->WriteAll("hello", 5, &written, &error), talk_base::SR_SUCCESS);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the hellos are acknowledged
  ASSERT_NO_FATAL_FAILURE(PowerThePeerOff());
  const auto went = std::chrono::steady_clock::now();

  // Each stream waits for the peer's next word without a limit, as the
  // streaming gate does for a pace word; a Close would end the wait, so a
  // stream that never notices is closed once the bound has passed.
  std::mutex mutex;  // guards ended
  std::condition_variable changed;
  size_t ended = 0;
  std::vector<std::thread> readers;
  std::vector<talk_base::StreamResult> results(std::size(cases), talk_base::SR_SUCCESS);
  std::vector<double> noticed_after(std::size(cases));  // seconds
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].unacknowledged > 0) {
      const std::string data(cases[i].unacknowledged, 'd');
      size_t written = 0;
      int error = 0;
      streams[i]->WriteWithTimeout(data.data(), data.size(), &written, &error, 1);
    }
    readers.emplace_back([&, i] {
      char word[4];
      size_t read = 0;
      int error = 0;
      results[i] = streams[i]->ReadWithTimeout(word, sizeof word, &read, &error, -1, 0);
      noticed_after[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - went).count();
      std::lock_guard<std::mutex> lock(mutex);
      ++ended;
      changed.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> lock(mutex);
    const auto bound = std::chrono::duration<double>(kNoticeBoundSeconds + 5);
    if (!changed.wait_for(lock, bound, [&] { return ended == readers.size(); })) {
      lock.unlock();
      for (auto& stream : streams) stream->Close();
    }
  }
  for (auto& reader : readers) reader.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results[i], talk_base::SR_ERROR);
    EXPECT_LT(noticed_after[i], kNoticeBoundSeconds);
  }
}

}  // namespace
