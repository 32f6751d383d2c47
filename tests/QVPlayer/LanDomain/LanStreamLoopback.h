#ifndef TESTS_QVPLAYER_LANDOMAIN_LANSTREAMLOOPBACK_H_
#define TESTS_QVPLAYER_LANDOMAIN_LANSTREAMLOOPBACK_H_

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/Dispatcher.h"
#include "base/SocketAddress.h"
#include "common/QVSocket/QVSocket.h"
#include "QVPlayer/LanDomain/QVLanStream.h"
#include "tests/common/QVSocket/LoopbackSocketTest.h"

// Loopback peers for the LAN stream tests: plain sockets of the socket
// server on the far end of each stream, and the descriptor check of
// LoopbackSocketTest.
class LanStreamLoopback : public LoopbackSocketTest {
 protected:
  // Generous: these bound waits that normally end at once.
  static constexpr int kPeerWaitSeconds = 10;

  static std::string Pattern(size_t length, char first = 'a') {
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first + i % 23);
    return text;
  }

  static std::unique_ptr<QVSocket> AsQVSocket(talk_base::AsyncSocket* socket) {
    auto* qv_socket = dynamic_cast<QVSocket*>(socket);
    EXPECT_NE(qv_socket, nullptr);
    return std::unique_ptr<QVSocket>(qv_socket);
  }

  // A stream of its own manager (not a hub's), not yet connected.
  std::unique_ptr<QVLanStream> NewStream() {
    return std::make_unique<QVLanStream>(manager_.CreateAsyncSocket(SOCK_STREAM));
  }

  // `listener` must have a connection queued.
  std::unique_ptr<QVSocket> AcceptOne(QVSocket* listener) {
    EXPECT_EQ(listener->WaitEvents(talk_base::DE_ACCEPT, kPeerWaitSeconds, 0),
              QVSocket::kWaitReady);
    return AsQVSocket(listener->Accept(nullptr));
  }

  // Every connection queued on `listener` now, oldest first.
  std::vector<std::unique_ptr<QVSocket>> AcceptQueued(QVSocket* listener) {
    std::vector<std::unique_ptr<QVSocket>> accepted;
    while (listener->WaitEvents(talk_base::DE_ACCEPT, 0, 0) == QVSocket::kWaitReady) {
      accepted.push_back(AsQVSocket(listener->Accept(nullptr)));
    }
    return accepted;
  }

  // A stream connected to a peer socket: the stream's end and the peer's.
  struct StreamPair {
    std::unique_ptr<QVLanStream> stream;
    std::unique_ptr<QVSocket> peer;
  };
  StreamPair ConnectPair() {
    std::unique_ptr<QVSocket> listener = MakeListener();
    StreamPair pair;
    pair.stream = NewStream();
    int error = 0;
    EXPECT_EQ(pair.stream->Connect(listener->GetLocalAddress(), &error, 5),
              QVLanStream::kConnected);
    pair.peer = AcceptOne(listener.get());
    return pair;
  }

  static void SendFromPeer(QVSocket* peer, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const int sent = peer->Send(bytes.data() + done, bytes.size() - done);
      if (sent > 0) {
        done += static_cast<size_t>(sent);
      } else if (!talk_base::IsBlockingError(peer->GetError()) ||
                 peer->WaitEvents(talk_base::DE_WRITE, kPeerWaitSeconds, 0) !=
                     QVSocket::kWaitReady) {
        ADD_FAILURE() << "peer send failed, error " << peer->GetError();
        return;
      }
    }
  }

  // Up to `length` bytes, stopping at the end of the stream or after the
  // peer wait without data.
  static std::string ReceiveAtPeer(QVSocket* peer, size_t length) {
    std::string bytes;
    std::vector<char> buffer(65536);
    while (bytes.size() < length) {
      const int got = peer->Recv(buffer.data(), std::min(buffer.size(), length - bytes.size()));
      if (got > 0) {
        bytes.append(buffer.data(), static_cast<size_t>(got));
      } else if (!talk_base::IsBlockingError(peer->GetError()) ||
                 peer->WaitEvents(talk_base::DE_READ, kPeerWaitSeconds, 0) !=
                     QVSocket::kWaitReady) {
        break;
      }
    }
    return bytes;
  }

  // True once the far end closed the connection (end of stream or reset).
  static bool SeesClosed(QVSocket* peer) {
    char byte = 0;
    for (;;) {
      const int got = peer->Recv(&byte, 1);
      if (got > 0) continue;  // data sent before the close
      if (!talk_base::IsBlockingError(peer->GetError())) return true;
      const int waited = peer->WaitEvents(talk_base::DE_READ, kPeerWaitSeconds, 0);
      if (waited == QVSocket::kWaitFailed) return true;  // reset
      if (waited != QVSocket::kWaitReady) return false;
    }
  }

  // Nothing arrived and the connection is still open.
  static bool StaysOpenAndSilent(QVSocket* peer) {
    char byte = 0;
    return peer->Recv(&byte, 1) < 0 && talk_base::IsBlockingError(peer->GetError());
  }
};

#endif  // TESTS_QVPLAYER_LANDOMAIN_LANSTREAMLOOPBACK_H_
