#ifndef TESTS_COMMON_QVSOCKET_LOOPBACKSOCKETTEST_H_
#define TESTS_COMMON_QVSOCKET_LOOPBACKSOCKETTEST_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>

#include "base/SocketAddress.h"
#include "common/QVSocket/QVSocketManager.h"

// Real sockets on the loopback interface, and a check that a test leaves no
// descriptor open (the manager's own pipe exists before and after).
class LoopbackSocketTest : public ::testing::Test {
 protected:
  struct Connection {
    std::unique_ptr<QVSocket> client;                // blocking
    std::unique_ptr<talk_base::AsyncSocket> server;  // accepted: non-blocking, registered
  };

  void SetUp() override { open_before_ = OpenDescriptors(); }
  void TearDown() override {
    EXPECT_EQ(open_before_, OpenDescriptors()) << "a descriptor was left open";
  }

  static std::set<int> OpenDescriptors() {
    std::set<int> open;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return open;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != dirfd(dir)) open.insert(fd);
    }
    closedir(dir);
    return open;
  }

  static talk_base::SocketAddress Loopback(int port = 0) {
    return talk_base::SocketAddress(0x7f000001u, port);
  }

  // A blocking listener on an ephemeral loopback port.
  std::unique_ptr<QVSocket> MakeListener() {
    std::unique_ptr<QVSocket> listener(manager_.CreateSocket(SOCK_STREAM));
    EXPECT_NE(listener, nullptr);
    EXPECT_EQ(listener->Bind(Loopback()), 0);
    EXPECT_EQ(listener->Listen(5), 0);
    return listener;
  }

  // A loopback port where nobody listens: bound, so no one else takes it.
  std::unique_ptr<QVSocket> MakeRefusingPort() {
    std::unique_ptr<QVSocket> bound(manager_.CreateSocket(SOCK_STREAM));
    EXPECT_EQ(bound->Bind(Loopback()), 0);
    return bound;
  }

  Connection Connect() {
    Connection connection;
    std::unique_ptr<QVSocket> listener = MakeListener();
    connection.client.reset(manager_.CreateSocket(SOCK_STREAM));
    EXPECT_EQ(connection.client->Connect(listener->GetLocalAddress()), 0);
    connection.server.reset(listener->Accept(nullptr));
    EXPECT_NE(connection.server, nullptr);
    return connection;
  }

  // Runs the manager's loop until `done` holds or a generous bound passes.
  template <class Done>
  bool PumpUntil(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      EXPECT_TRUE(manager_.Wait(20, true));
    }
    return done();
  }

  QVSocketManager manager_;

 private:
  std::set<int> open_before_;
};

#endif  // TESTS_COMMON_QVSOCKET_LOOPBACKSOCKETTEST_H_
