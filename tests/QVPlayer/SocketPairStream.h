/*
 * Gives stream tests a real socket connection whose far end is in the test's hands. PeerEnd makes
 * the pair, keeps one descriptor and wraps the other in a SocketPairStream, which the code under
 * test uses like any stream. Reads and writes on the stream loop until the full length is done,
 * each step waiting with poll first, and report how far they got. The test then sends bytes, shuts
 * down its direction or collects what arrived.
 */
#ifndef TESTS_QVPLAYER_SOCKETPAIRSTREAM_H_
#define TESTS_QVPLAYER_SOCKETPAIRSTREAM_H_

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "QVPlayer/QVStream.h"

// One end of a connected UNIX socket pair as a QVStream, the other end as
// plain bytes for the test that plays the peer. Every wait is bounded by the
// time-out it is given. It remembers the longest write time-out asked for
// and counts its own destruction.
class SocketPairStream : public QVStream {
 public:
  // Takes over the descriptor and closes it at the end. The counter may be null when the test does
  // not care about destruction.
  SocketPairStream(int fd, std::atomic<int>* destroyed) : fd_(fd), destroyed_(destroyed) {}
  ~SocketPairStream() override {
    Close();
    if (destroyed_) destroyed_->fetch_add(1);
  }

  talk_base::StreamState GetState() const override {
    return fd_ >= 0 ? talk_base::SS_OPEN : talk_base::SS_CLOSED;
  }
  // One microsecond rounds down to 0 milliseconds, so this takes what is there and does not wait.
  talk_base::StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override {
    return ReadWithTimeout(buffer, length, read, error, 0, 1);
  }
  talk_base::StreamResult Write(const void* data, size_t length, size_t* written,
                                int* error) override {
    return WriteWithTimeout(data, length, written, error, 1);
  }
  // May be called again, and the destructor does so: setting fd_ to -1 keeps a number the system
  // has since given to another file from being closed.
  void Close() override {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
  }
  talk_base::StreamResult ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) override {
    size_t done = 0;
    talk_base::StreamResult result = talk_base::SR_SUCCESS;
    while (done < length) {
      if (fd_ < 0) { result = talk_base::SR_ERROR; break; }
      // The limit holds for each wait, not for the whole read, so a peer that trickles bytes can
      // stretch the call. With 2 seconds and 500000 microseconds each wait lasts up to 2500 ms.
      if (!Wait(POLLIN, seconds * 1000 + microseconds / 1000)) { result = talk_base::SR_BLOCK; break; }
      const ssize_t got = ::recv(fd_, static_cast<char*>(buffer) + done, length - done, 0);
      if (got == 0) { result = talk_base::SR_EOS; break; }
      if (got < 0) {
        if (error) *error = errno;
        result = talk_base::SR_ERROR;
        break;
      }
      done += static_cast<size_t>(got);
    }
    // Set on each outcome, so a caller that gets SR_BLOCK or SR_EOS still learns how many bytes
    // came before it. A length of 0 succeeds without touching the socket.
    if (read) *read = done;
    return result;
  }
  talk_base::StreamResult WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int seconds) override {
    // Plain Write counts as 1 second here and WriteAll as 10.
    if (seconds > longest_write_timeout.load()) longest_write_timeout = seconds;
    size_t done = 0;
    talk_base::StreamResult result = talk_base::SR_SUCCESS;
    while (done < length) {
      if (fd_ < 0) { result = talk_base::SR_ERROR; break; }
      if (!Wait(POLLOUT, seconds * 1000)) { result = talk_base::SR_BLOCK; break; }
      const ssize_t sent =
          ::send(fd_, static_cast<const char*>(data) + done, length - done, MSG_NOSIGNAL);
      if (sent < 0) {
        if (error) *error = errno;
        result = talk_base::SR_ERROR;
        break;
      }
      done += static_cast<size_t>(sent);
    }
    if (written) *written = done;
    return result;
  }
  // max_tries is used as the seconds allowed for each wait.
  talk_base::StreamResult ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int max_tries) override {
    return ReadWithTimeout(buffer, length, read, error, max_tries, 0);
  }
  talk_base::StreamResult WriteAll(const void* data, size_t length, size_t* written,
                                   int* error) override {
    return WriteWithTimeout(data, length, written, error, 10);
  }

  std::atomic<int> longest_write_timeout{0};

 private:
  bool Wait(short events, int milliseconds) {
    pollfd descriptor{fd_, events, 0};
    int ready;
    do {
      ready = ::poll(&descriptor, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    // A hang-up or socket error also counts as ready; the recv or send that follows then reports
    // it.
    return ready > 0;
  }

  int fd_;
  std::atomic<int>* const destroyed_;
};

// The test's end of the pair.
class PeerEnd {
 public:
  static constexpr int kWaitMilliseconds = 5000;

  PeerEnd() = default;
  ~PeerEnd() {
    if (fd_ >= 0) ::close(fd_);
  }
  PeerEnd(const PeerEnd&) = delete;
  PeerEnd& operator=(const PeerEnd&) = delete;

  // A new stream connected to this end; the caller owns it.
  SocketPairStream* Connect(std::atomic<int>* destroyed) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    // The former connection is dropped once the new pair exists; if socketpair fails, it stays as
    // it was.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fds[0];
    return new SocketPairStream(fds[1], destroyed);
  }
  void Send(const std::string& bytes) {
    // Expects a single send to take everything, so keep the text small enough for the socket's
    // buffer.
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
  }
  // No more bytes from this end.
  void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }
  // Everything the stream's end sent until it closed (or the wait ran out;
  // `closed` tells which).
  std::string ReceiveUntilClosed(bool* closed) {
    std::string bytes;
    *closed = false;
    char buffer[4096];
    for (;;) {
      pollfd descriptor{fd_, POLLIN, 0};
      if (::poll(&descriptor, 1, kWaitMilliseconds) <= 0) return bytes;
      const ssize_t got = ::recv(fd_, buffer, sizeof(buffer), 0);
      // A receive error is reported as closed too, not just an orderly end.
      if (got <= 0) {
        *closed = true;
        return bytes;
      }
      bytes.append(buffer, static_cast<size_t>(got));
    }
  }

 private:
  int fd_ = -1;
};

#endif  // TESTS_QVPLAYER_SOCKETPAIRSTREAM_H_
