/*
 * Turns one non-blocking socket into a stream that can be used through events or through blocking
 * calls. Events of the socket are passed on through SignalEvent. The timed calls try the socket
 * first and, when it would block, wait on it for what is left of their deadline; ReadAll and
 * WriteAll repeat them in rounds. Connect has its own wait and records the outcome in
 * connect_outcome_, so GetState can tell it without a pumped manager. Close sets closed_ under the
 * lock that StartConnect also takes, so no connect begins after it.
 */
#include "QVPlayer/LanDomain/QVLanStream.h"

#include <cerrno>
#include <chrono>

#include "base/LogMessage.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "common/QVSocket/QVSocketManager.h"

using talk_base::SR_BLOCK;
using talk_base::SR_EOS;
using talk_base::SR_ERROR;
using talk_base::SR_SUCCESS;
using talk_base::StreamResult;

namespace {

// The end of one blocking call: every wait of the call gets only the time
// that is left, so a peer that trickles bytes cannot stretch the call.
class CallDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  // Seconds below 0: no end.
  CallDeadline(int seconds, int microseconds)
      : unlimited_(seconds < 0),
        end_(Clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds) +
             std::chrono::microseconds(microseconds)) {}

  // The time left in the form QVSocket::WaitEvents takes; 0 once passed.
  void Remaining(int* seconds, int* microseconds) const {
    if (unlimited_) {
      *seconds = -1;
      *microseconds = 0;
      return;
    }
    // A passed end gives a negative difference, and negative seconds stand for no limit, so it is
    // cut to 0. With 2,500,000 microseconds left the caller gets 2 s and 500,000 microseconds.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end_ - Clock::now());
    const long long total = left.count() > 0 ? left.count() : 0;
    *seconds = static_cast<int>(total / 1000000);
    *microseconds = static_cast<int>(total % 1000000);
  }

 private:
  // Kept apart from end_, which in a call without limit is just the start time plus the
  // microseconds and must not be used.
  const bool unlimited_;
  const Clock::time_point end_;
};

void SetCount(size_t* count, size_t value) {
  if (count) *count = value;
}

// Failures that the socket server reports although nothing went wrong.
bool CountsAsPassing(int error) { return error == 0 || error == EINVAL; }

}  // namespace

QVLanStream::QVLanStream(QVAsyncSocket* socket, std::shared_ptr<QVSocketManager> manager_keeper)
    : manager_keeper_(std::move(manager_keeper)), socket_(socket) {
  // The slots only pass events on; the blocking calls wait on the socket itself and do not need
  // them.
  socket_->SignalConnectEvent.connect(this, &QVLanStream::OnSocketConnect);
  socket_->SignalReadEvent.connect(this, &QVLanStream::OnSocketRead);
  socket_->SignalWriteEvent.connect(this, &QVLanStream::OnSocketWrite);
  socket_->SignalCloseEvent.connect(this, &QVLanStream::OnSocketClose);
  DetectDeadPeer();
}

void QVLanStream::DetectDeadPeer() {
  using talk_base::Socket;
  // The chain stops at the first option that fails and leaves the later ones unset; the stream
  // stays usable and only the warning tells of it. Silence is noticed after 5 s idle plus 3 probes
  // 5 s apart, 20 s in all, which matches the user time-out of 20000 ms.
  const bool set = socket_->SetOption(Socket::OPT_KEEPALIVE, 1) == 0 &&
                   socket_->SetOption(Socket::OPT_KEEPIDLE, kKeepAliveIdleSeconds) == 0 &&
                   socket_->SetOption(Socket::OPT_KEEPINTVL, kKeepAliveIntervalSeconds) == 0 &&
                   socket_->SetOption(Socket::OPT_KEEPCNT, kKeepAliveProbes) == 0 &&
                   socket_->SetOption(Socket::OPT_USER_TIMEOUT, kUserTimeoutMs) == 0;
  if (!set) LOG(LS_WARNING) << "QVLanStream: a vanished peer will not be noticed, error:" << socket_->GetError();
}

// Defined here, where QVAsyncSocket is a complete type, as the unique_ptr that deletes it
// requires.
QVLanStream::~QVLanStream() = default;

// Reports open, readable and writable in one event, so a listener can start both directions
// without waiting for another.
void QVLanStream::OnSocketConnect(talk_base::AsyncSocket*) {
  SignalEvent(this, talk_base::SE_OPEN | talk_base::SE_READ | talk_base::SE_WRITE, 0);
}

void QVLanStream::OnSocketRead(talk_base::AsyncSocket*) { SignalEvent(this, talk_base::SE_READ, 0); }

void QVLanStream::OnSocketWrite(talk_base::AsyncSocket*) {
  SignalEvent(this, talk_base::SE_WRITE, 0);
}

void QVLanStream::OnSocketClose(talk_base::AsyncSocket*, int error) {
  SignalEvent(this, talk_base::SE_CLOSE, error);
}

talk_base::StreamState QVLanStream::GetState() const {
  // A close on this side counts from its start: the socket is marked closed
  // only after it has woken the waits on it.
  if (closed_.load()) return talk_base::SS_CLOSED;
  switch (socket_->GetState()) {
    case talk_base::Socket::CS_CLOSED:
      return talk_base::SS_CLOSED;
    case talk_base::Socket::CS_CONNECTED:
      return talk_base::SS_OPEN;
    case talk_base::Socket::CS_CONNECTING:
      break;
  }
  // Reached only while the socket still says connecting. After a blocking Connect on an unpumped
  // manager that can be out of date, so kEstablished already counts as open. A connect that timed
  // out leaves kNotKnown and shows as opening.
  switch (connect_outcome_.load()) {
    case kEstablished:
      return talk_base::SS_OPEN;
    case kRefused:
      return talk_base::SS_CLOSED;
    case kNotKnown:
      break;
  }
  return talk_base::SS_OPENING;
}

// Asks the socket afresh each time and keeps no copy, so a caller has to read the error before it
// makes another call on the socket.
int QVLanStream::SocketError() const { return socket_->GetError(); }

void QVLanStream::StoreError(int* error) const {
  if (error) *error = SocketError();
}

// May return fewer bytes than asked for. On SR_BLOCK and SR_EOS neither `*read` nor `*error` is
// written, so the caller must not use them then.
StreamResult QVLanStream::Read(void* buffer, size_t length, size_t* read, int* error) {
  const int received = socket_->Recv(buffer, length);
  if (received >= 0) {
    SetCount(read, static_cast<size_t>(received));
    return SR_SUCCESS;
  }
  // The socket server reports the peer's end of the stream as EPIPE.
  if (SocketError() == EPIPE) return SR_EOS;
  if (talk_base::IsBlockingError(SocketError())) return SR_BLOCK;
  StoreError(error);
  return SR_ERROR;
}

// The socket may take only part of the data; the caller has to send the rest from `*written` on.
StreamResult QVLanStream::Write(const void* data, size_t length, size_t* written, int* error) {
  const int sent = socket_->Send(data, length);
  if (sent >= 0) {
    SetCount(written, static_cast<size_t>(sent));
    return SR_SUCCESS;
  }
  if (talk_base::IsBlockingError(SocketError())) return SR_BLOCK;
  StoreError(error);
  return SR_ERROR;
}

void QVLanStream::Close() {
  // Blocked calls wait without this lock, so a Close can get in and wake them.
  std::lock_guard<std::mutex> lock(close_lock_);
  closed_ = true;
  socket_->Close();
}

void QVLanStream::SetTimeout(int seconds) {
  // A call already under way keeps the deadline it computed at its start; the new values apply
  // from the next call that asks for the default.
  QVStream::SetTimeout(seconds);
  read_timeout_seconds_.store(seconds);
  write_timeout_seconds_.store(seconds);
}

// Fills the whole buffer or says how far it got: if 60 of 100 bytes arrive before the time is up,
// it returns SR_BLOCK with `*read` 60, and those bytes are gone from the socket. The deadline is
// looked at only when the socket would block, so data already waiting is taken even with no time
// left. A length of 0 succeeds at once.
StreamResult QVLanStream::ReadWithTimeout(void* buffer, size_t length, size_t* read, int* error,
                                          int seconds, int microseconds) {
  // Both parts must be 0 to mean the default; 0 s with 500 microseconds is a real, short limit.
  if (seconds == 0 && microseconds == 0) seconds = GetReadTimeout();
  const CallDeadline deadline(seconds, microseconds);
  char* const bytes = static_cast<char*>(buffer);
  size_t done = 0;
  int passing_repeats = 0;
  while (done < length) {
    const int received = socket_->Recv(bytes + done, length - done);
    if (received > 0) {
      done += static_cast<size_t>(received);
      continue;
    }
    if (received < 0 && talk_base::IsBlockingError(SocketError())) {
      int wait_seconds = 0;
      int wait_microseconds = 0;
      deadline.Remaining(&wait_seconds, &wait_microseconds);
      const int waited = socket_->WaitEvents(talk_base::DE_READ, wait_seconds, wait_microseconds);
      // Readiness on a socket that has meanwhile closed is no reason to try again; it falls
      // through to SR_ERROR below.
      if (waited == QVSocket::kWaitReady && socket_->GetState() != talk_base::Socket::CS_CLOSED) {
        continue;
      }
      SetCount(read, done);
      // Timed out, or woken because the stream is being closed.
      if (waited == QVSocket::kWaitTimedOut || waited == QVSocket::kWaitWoken) return SR_BLOCK;
      StoreError(error);
      return SR_ERROR;
    }
    // The end of the stream shows as EPIPE and ends the read here.
    StoreError(error);
    // Three such failures are retried and the fourth ends the call; bytes received in between do
    // not reset the count. The error is stored before the retry, so `*error` may be set even when
    // the call then succeeds: only the return value tells.
    if (CountsAsPassing(SocketError()) && ++passing_repeats <= kMaxPassingRepeats) continue;
    SetCount(read, done);
    return SR_ERROR;
  }
  SetCount(read, length);
  return SR_SUCCESS;
}

StreamResult QVLanStream::WriteWithTimeout(const void* data, size_t length, size_t* written,
                                           int* error, int seconds) {
  if (seconds == 0) seconds = GetWriteTimeout();
  const CallDeadline deadline(seconds, 0);
  const char* const bytes = static_cast<const char*>(data);
  size_t done = 0;
  int passing_repeats = 0;
  while (done < length) {
    // Continues behind what was already taken: if 600 of 1000 bytes went out, the next call offers
    // the last 400.
    const int sent = socket_->Send(bytes + done, length - done);
    if (sent > 0) {
      done += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && talk_base::IsBlockingError(SocketError())) {
      int wait_seconds = 0;
      int wait_microseconds = 0;
      deadline.Remaining(&wait_seconds, &wait_microseconds);
      // Only writability: waiting on every enabled event would return at
      // once whenever the peer's data waits to be read.
      const int waited = socket_->WaitEvents(talk_base::DE_WRITE, wait_seconds, wait_microseconds);
      if (waited == QVSocket::kWaitReady) continue;
      SetCount(written, done);
      // Unlike in the read, a wait woken by a Close is not SR_BLOCK here but an error, so WriteAll
      // stops instead of starting another round.
      if (waited == QVSocket::kWaitTimedOut) return SR_BLOCK;
      StoreError(error);
      LOG(LS_INFO) << "Socket write - wait error, error:" << SocketError();
      return SR_ERROR;
    }
    StoreError(error);
    LOG(LS_INFO) << "Socket write - write error, error:" << SocketError();
    if (CountsAsPassing(SocketError()) && ++passing_repeats <= kMaxPassingRepeats) continue;
    SetCount(written, done);
    return SR_ERROR;
  }
  SetCount(written, length);
  return SR_SUCCESS;
}

StreamResult QVLanStream::ReadAll(void* buffer, size_t length, size_t* read, int* error,
                                  int maxTries) {
  const int kNoLimit = -1;
  // The value -1 marks a call without limit and is never counted up. Otherwise `tries` counts the
  // rounds that brought no byte, in a row or not: with maxTries 3, three silent rounds of 5 s end
  // the call after about 15 s.
  int tries = maxTries == 0 ? kNoLimit : 0;
  char* const bytes = static_cast<char*>(buffer);
  size_t done = 0;
  while ((tries == kNoLimit || tries < maxTries) && done < length) {
    size_t got = 0;
    if (ReadWithTimeout(bytes + done, length - done, &got, error, kAllWaitSeconds, 0) == SR_ERROR) {
      StoreError(error);
      SetCount(read, done);
      return SR_ERROR;
    }
    // A round that ended in SR_BLOCK still hands over what it got, so the next one asks only for
    // the remainder.
    done += got;
    if (tries != kNoLimit && got == 0) {
      ++tries;
      LOG(LS_INFO) << "Try to read again. Times:" << tries;
    }
  }
  SetCount(read, done);
  // Running out of tries sets the error to -1, which tells it from a socket error. The bytes read
  // so far stay in the buffer and are counted in `*read`.
  if (done == length) return SR_SUCCESS;
  if (error) *error = -1;
  LOG(LS_ERROR) << "Try to read data over max try time - failed";
  return SR_ERROR;
}

StreamResult QVLanStream::WriteAll(const void* data, size_t length, size_t* written, int* error) {
  const char* const bytes = static_cast<const char*>(data);
  size_t done = 0;
  int stalls = 0;
  while (done < length) {
    size_t sent = 0;
    if (WriteWithTimeout(bytes + done, length - done, &sent, error, kAllWaitSeconds) == SR_ERROR) {
      StoreError(error);
      SetCount(written, done);
      return SR_ERROR;
    }
    done += sent;
    // Any byte taken starts the count again, so a slow peer is served for as long as it takes
    // something in each round; three empty rounds of 5 s make the 15 s in the log line.
    stalls = sent == 0 ? stalls + 1 : 0;
    if (stalls == kWriteAllMaxStalls) {
      SetCount(written, done);
      if (error) *error = -1;
      LOG(LS_ERROR) << "WriteAll: the peer took no data for "
                    << kWriteAllMaxStalls * kAllWaitSeconds << " s - failed";
      return SR_ERROR;
    }
  }
  SetCount(written, length);
  return SR_SUCCESS;
}

int QVLanStream::Connect(const talk_base::SocketAddress& address, int* error, int seconds) {
  // The limit covers only the wait for the peer; resolving a host name comes before it and is not
  // counted.
  if (seconds == 0) seconds = GetConnectTimeout();
  talk_base::SocketAddress target = address;
  // A host name would be resolved on the manager's loop, which nobody pumps
  // for a blocking connect; resolve it here instead.
  if (target.IsUnresolved() && !target.ResolveIP(false, error)) return kConnectFailed;
  if (!StartConnect(target, error)) return kConnectFailed;
  // A non-blocking connect can finish at once, and then there is nothing to wait for.
  if (socket_->GetState() == talk_base::Socket::CS_CONNECTED) {
    connect_outcome_.store(kEstablished);
    return kConnected;
  }
  return WaitForConnection(seconds, error);
}

bool QVLanStream::StartConnect(const talk_base::SocketAddress& target, int* error) {
  std::lock_guard<std::mutex> lock(close_lock_);
  if (closed_) {
    connect_outcome_.store(kRefused);
    if (error) *error = ECANCELED;
    return false;
  }
  // Clears the result of an earlier attempt, which GetState would otherwise report for this one.
  connect_outcome_.store(kNotKnown);
  // Non-blocking: the wait for the peer happens outside the lock, where a
  // Close wakes it.
  if (socket_->Connect(target) < 0) {
    StoreError(error);
    return false;
  }
  return true;
}

int QVLanStream::WaitForConnection(int seconds, int* error) {
  const int waited = socket_->WaitEvents(talk_base::DE_CONNECT, seconds, 0);
  if (waited == QVSocket::kWaitReady) {
    connect_outcome_.store(kEstablished);
    return kConnected;
  }
  // The attempt is not called off: the socket stays as it is, the outcome stays unknown and
  // `*error` is not written. The caller has to close or delete the stream to end it.
  if (waited == QVSocket::kWaitTimedOut) return kConnectTimedOut;
  // Refused or unreachable (the pending socket error), or closed meanwhile.
  connect_outcome_.store(kRefused);
  StoreError(error);
  return kConnectFailed;
}

talk_base::SocketAddress QVLanStream::GetLocalAddress() const { return socket_->GetLocalAddress(); }

talk_base::SocketAddress QVLanStream::GetRemoteAddress() const {
  return socket_->GetRemoteAddress();
}

// Goes straight to the socket, so it can also replace the dead-peer settings made in the
// constructor.
int QVLanStream::SetOption(talk_base::Socket::Option option, int value) {
  return socket_->SetOption(option, value);
}
