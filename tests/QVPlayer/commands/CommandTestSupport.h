// What the command service tests share: connected LAN streams on loopback,
// a hub over them, handlers that record what reaches them, and the wire
// form of messages written by hand.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/HangWatchdog.h"
#include <vector>

#include "QVPlayer/LanDomain/QVLanStream.h"
#include "QVPlayer/QVCommandHandler.h"
#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamHub.h"
#include "base/SocketAddress.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "common/QVSocket/QVSocketManager.h"

namespace cmdtest {

// Generous: these bound waits that normally end at once.
constexpr int kWaitMs = 20000;

// Both ends of one TCP connection on loopback, each a LAN stream with a
// reference held here.
struct StreamPair {
  QVStream* near_end = nullptr;
  QVStream* far_end = nullptr;

  StreamPair() {
    QVSocketManager* sockets = QVSocketManager::Instance();
    std::unique_ptr<QVAsyncSocket> listener(sockets->CreateAsyncSocket(SOCK_STREAM));
    EXPECT_EQ(listener->Bind(talk_base::SocketAddress(0x7f000001u, 0)), 0);
    EXPECT_EQ(listener->Listen(1), 0);
    auto* client = new QVLanStream(sockets->CreateAsyncSocket(SOCK_STREAM));
    int error = 0;
    EXPECT_EQ(client->Connect(listener->GetLocalAddress(), &error, 5), QVLanStream::kConnected);
    EXPECT_EQ(listener->WaitEvents(talk_base::DE_ACCEPT, 5, 0), QVSocket::kWaitReady);
    auto* accepted = static_cast<QVAsyncSocket*>(listener->Accept(nullptr));
    EXPECT_NE(accepted, nullptr);
    near_end = client;
    far_end = new QVLanStream(accepted);
    near_end->AddRef();
    far_end->AddRef();
  }
  ~StreamPair() {
    near_end->Release();
    far_end->Release();
  }
  StreamPair(const StreamPair&) = delete;
  StreamPair& operator=(const StreamPair&) = delete;
};

// A hub over streams the test made; it lends them like any hub.
class PairHub : public QVStreamHub {
 public:
  ~PairHub() override {
    for (auto& entry : streams_) DropStream(entry.second);
  }
  void Add(unsigned type, QVStream* stream) { streams_[type] = HoldStream(stream); }
  void Release() override {}
  QVStreamRef GetStream(unsigned type) override {
    auto it = streams_.find(type);
    return QVStreamRef(it == streams_.end() ? nullptr : it->second);
  }
  void ReturnConnectedStream(QVStream*) override {}

 private:
  std::map<unsigned, QVStream*> streams_;
};

// A loopback listener whose connections become LAN streams for the test.
class AuthListener {
 public:
  AuthListener() : socket_(QVSocketManager::Instance()->CreateAsyncSocket(SOCK_STREAM)) {
    EXPECT_EQ(socket_->Bind(talk_base::SocketAddress(0x7f000001u, 0)), 0);
    EXPECT_EQ(socket_->Listen(16), 0);
  }
  int port() const { return socket_->GetLocalAddress().port(); }
  // True when a connection is waiting to be accepted now.
  bool HasWaitingConnection() {
    return socket_->WaitEvents(talk_base::DE_ACCEPT, 0, 0) == QVSocket::kWaitReady;
  }
  // The next connection; the caller owns it.
  std::unique_ptr<QVLanStream> Accept() {
    if (socket_->WaitEvents(talk_base::DE_ACCEPT, 10, 0) != QVSocket::kWaitReady) return nullptr;
    return std::make_unique<QVLanStream>(static_cast<QVAsyncSocket*>(socket_->Accept(nullptr)));
  }

 private:
  std::unique_ptr<QVAsyncSocket> socket_;
};

// One call of OnCommand or OnCommandStatus.
struct Call {
  std::string name;
  QVObjMap values;
  bool had_results = false;
  int status = 0;
};

// Records every call and, for commands, fills the results with `reply`
// (the arguments echoed under their own names when `echo` is set).
class RecordingHandler : public QVCommandHandler {
 public:
  explicit RecordingHandler(QVObjMap reply = {}, bool echo = false)
      : reply_(std::move(reply)), echo_(echo) {}

  void OnCommand(const std::string& name, QVObjMap& arguments, QVObjMap* results) override {
    if (results != nullptr) {
      *results = reply_;
      if (echo_) {
        for (const auto& entry : arguments) (*results)[entry.first] = entry.second;
      }
    }
    Record(Call{name, arguments, results != nullptr, 0});
  }
  void OnCommandStatus(const std::string& name, int code) override {
    Record(Call{name, {}, false, code});
  }

  // Waits (bounded) until at least `count` calls arrived; all calls so far.
  std::vector<Call> WaitForCalls(size_t count, int timeout_ms = kWaitMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                      [&] { return calls_.size() >= count; });
    return calls_;
  }
  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void Record(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }

  const QVObjMap reply_;
  const bool echo_;
  std::mutex mutex_;  // guards calls_ between the service's threads and the test
  std::condition_variable changed_;
  std::vector<Call> calls_;
};

inline int32_t IntOf(const QVObjMap& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() ? -1 : it->second.GetInt();
}

inline std::string TextOf(const QVObjMap& values, const std::string& key) {
  auto it = values.find(key);
  return it == values.end() ? std::string() : std::string(it->second.GetString());
}

// The 6-byte header, big-endian, written from the table by hand.
inline std::string HeaderBytes(uint16_t type, uint8_t format, size_t length) {
  const char bytes[6] = {static_cast<char>(type >> 8), static_cast<char>(type & 0xFF),
                         static_cast<char>(format), 0,
                         static_cast<char>((length >> 8) & 0xFF), static_cast<char>(length & 0xFF)};
  return std::string(bytes, sizeof(bytes));
}

inline std::string Message(uint16_t type, uint8_t format, const std::string& text) {
  return HeaderBytes(type, format, text.size()) + text;
}

// Raw bytes on a far end, for tests that play the peer by hand.
inline void SendRaw(QVStream* stream, const std::string& bytes) {
  size_t written = 0;
  int error = 0;
  ASSERT_EQ(stream->WriteWithTimeout(bytes.data(), bytes.size(), &written, &error, 5),
            talk_base::SR_SUCCESS);
}

// One message: its header bytes and its text; empty when none arrived
// within `seconds`.
struct RawMessage {
  std::string header;
  std::string text;
};
inline RawMessage ReadRaw(QVStream* stream, int seconds = 10) {
  RawMessage message;
  char header[6];
  size_t read = 0;
  int error = 0;
  if (stream->ReadWithTimeout(header, sizeof(header), &read, &error, seconds, 0) !=
      talk_base::SR_SUCCESS) {
    return message;
  }
  message.header.assign(header, sizeof(header));
  const size_t length = (static_cast<uint8_t>(header[4]) << 8) | static_cast<uint8_t>(header[5]);
  std::string text(length, '\0');
  if (length > 0 &&
      stream->ReadWithTimeout(&text[0], length, &read, &error, seconds, 0) != talk_base::SR_SUCCESS) {
    return message;
  }
  message.text = text;
  return message;
}

}  // namespace cmdtest
