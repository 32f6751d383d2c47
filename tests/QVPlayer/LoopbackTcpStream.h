#ifndef TESTS_QVPLAYER_LOOPBACKTCPSTREAM_H_
#define TESTS_QVPLAYER_LOOPBACKTCPSTREAM_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <utility>

#include "QVPlayer/QVStream.h"

// One end of a real TCP connection over the loopback interface, as a
// session stream. Close shuts the socket down, which wakes a read or write
// blocked on another thread; the descriptor itself is closed only with the
// object, so it is never reused under a blocked call.
class LoopbackTcpStream : public QVStream {
 public:
  explicit LoopbackTcpStream(int fd) : fd_(fd) {}
  ~LoopbackTcpStream() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // A connected pair: {ours, the peer's}; both null when the loopback
  // interface cannot be used.
  static std::pair<LoopbackTcpStream*, LoopbackTcpStream*> ConnectedPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t address_length = sizeof(address);
    int client = -1;
    int server = -1;
    if (listener >= 0 &&
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &address_length) == 0) {
      client = ::socket(AF_INET, SOCK_STREAM, 0);
      if (client >= 0 &&
          ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        server = ::accept(listener, nullptr, nullptr);
      }
    }
    if (listener >= 0) ::close(listener);
    if (server < 0) {
      if (client >= 0) ::close(client);
      return {nullptr, nullptr};
    }
    return {new LoopbackTcpStream(client), new LoopbackTcpStream(server)};
  }

  talk_base::StreamState GetState() const override {
    return closed_.load() ? talk_base::SS_CLOSED : talk_base::SS_OPEN;
  }

  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override {
    return ReadWithTimeout(buffer, length, read, error, 0, 1);
  }
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override {
    return WriteWithTimeout(data, length, written, error, 0);
  }

  void Close() override {
    closed_.store(true);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }

  // Resets the connection: the other end's next read fails instead of
  // seeing the end of the stream. Only while no other thread uses this end.
  void Abort() {
    const linger reset_on_close{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset_on_close, sizeof(reset_on_close));
    closed_.store(true);
    ::close(fd_);
    fd_ = -1;
  }

  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) override {
    const Deadline deadline(seconds, microseconds);
    size_t done = 0;
    talk_base::StreamResult result = talk_base::SR_SUCCESS;
    while (done < length) {
      if (closed_.load()) {
        result = Fail(EBADF, error);
        break;
      }
      if (!deadline.Await(fd_, POLLIN)) {
        result = talk_base::SR_BLOCK;
        break;
      }
      const ssize_t got = ::recv(fd_, static_cast<uint8_t*>(buffer) + done, length - done, 0);
      if (got == 0) {
        result = closed_.load() ? Fail(EBADF, error) : talk_base::SR_EOS;
        break;
      }
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        result = Fail(errno, error);
        break;
      }
      done += static_cast<size_t>(got);
    }
    if (read != nullptr) *read = done;
    return result;
  }

  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int seconds) override {
    const Deadline deadline(seconds, 0);
    size_t done = 0;
    talk_base::StreamResult result = talk_base::SR_SUCCESS;
    while (done < length) {
      if (closed_.load()) {
        result = Fail(EPIPE, error);
        break;
      }
      if (!deadline.Await(fd_, POLLOUT)) {
        result = talk_base::SR_BLOCK;
        break;
      }
      const ssize_t sent = ::send(fd_, static_cast<const uint8_t*>(data) + done, length - done,
                                  MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        result = Fail(errno, error);
        break;
      }
      done += static_cast<size_t>(sent);
    }
    if (written != nullptr) *written = done;
    return result;
  }

  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int /*maxTries*/) override {
    return ReadWithTimeout(buffer, length, read, error, -1, 0);
  }
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                   int* error) override {
    return WriteWithTimeout(data, length, written, error, -1);
  }

 private:
  // When a call must give up; none for seconds below 0.
  class Deadline {
   public:
    Deadline(int seconds, int microseconds)
        : unlimited_(seconds < 0),
          end_(std::chrono::steady_clock::now() + std::chrono::seconds(seconds) +
               std::chrono::microseconds(microseconds)) {}

    // Waits for `events` on `fd` until the deadline; false once it passed.
    bool Await(int fd, short events) const {
      for (;;) {
        int wait_ms = -1;
        if (!unlimited_) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
              end_ - std::chrono::steady_clock::now());
          if (left.count() < 0) return false;
          wait_ms = static_cast<int>(left.count());
        }
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, wait_ms);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return true;  // the call itself reports it
        if (ready == 0 && !unlimited_ && wait_ms >= 0 &&
            std::chrono::steady_clock::now() >= end_) {
          return false;
        }
      }
    }

   private:
    const bool unlimited_;
    const std::chrono::steady_clock::time_point end_;
  };

  static talk_base::StreamResult Fail(int code, int* error) {
    if (error != nullptr) *error = code;
    return talk_base::SR_ERROR;
  }

  int fd_;  // -1 once aborted
  std::atomic<bool> closed_{false};
};

#endif  // TESTS_QVPLAYER_LOOPBACKTCPSTREAM_H_
