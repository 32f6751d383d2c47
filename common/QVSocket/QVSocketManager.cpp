/*
 * Polls the descriptors of the registered dispatchers and turns their readiness into dispatcher
 * events. Each round of RunWaitLoop rebuilds the watch list under crit_, polls without taking that
 * lock, then dispatches under it. Poll results are tied to dispatchers by descriptor number alone,
 * looked up again at dispatch because callbacks may have changed the list. The loop runs until a
 * poll finds nothing in time, fails, or waiting_ is cleared.
 */
#include "common/QVSocket/QVSocketManager.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "base/LogMessage.h"
#include "common/QVSocket/QVPosixSignalDispatcher.h"
#include "common/QVSocket/QVPosixSignalHandler.h"
#include "common/QVSocket/QVSignaler.h"

using talk_base::DE_ACCEPT;
using talk_base::DE_CLOSE;
using talk_base::DE_CONNECT;
using talk_base::DE_READ;
using talk_base::DE_WRITE;
using talk_base::Dispatcher;

namespace {

using Clock = std::chrono::steady_clock;

timespec TimeLeftUntil(Clock::time_point stop) {
  // A stop time already past gives zero, since ppoll rejects a negative timeout; zero makes it
  // check once without blocking. With 2.5 s left the result is 2 s and 500000000 ns.
  const auto left = std::max(Clock::duration::zero(), stop - Clock::now());
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(seconds.count());
  timeout.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
  return timeout;
}

int PendingError(int fd) {
  int error = 0;
  // Reading SO_ERROR also clears it, so a second call would report 0; DispatchTo therefore reads
  // it once and hands the value on.
  socklen_t length = sizeof(error);
  // Fails for the pipes of the wake-up dispatchers, which have no error.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0) return 0;
  return error;
}

bool ByDescriptor(const pollfd& a, const pollfd& b) { return a.fd < b.fd; }

// `watched` is sorted by descriptor.
template <class Entries>
auto FindWatched(Entries& watched, int fd) -> decltype(&watched[0]) {
  const pollfd key{fd, 0, 0};
  const auto found = std::lower_bound(watched.begin(), watched.end(), key, ByDescriptor);
  return found != watched.end() && found->fd == fd ? &*found : nullptr;
}

}  // namespace

// Members are built in declaration order, so the lock and the dispatcher list already exist when
// the signaler receives this pointer.
QVSocketManager::QVSocketManager() : signaler_(std::make_unique<QVSignaler>(this)) {}

QVSocketManager::~QVSocketManager() {
  signal_dispatcher_.reset();
  signaler_.reset();
}

QVSocketManager* QVSocketManager::Instance() {
  static QVSocketManager* const instance = new QVSocketManager;
  return instance;
}

QVSocket* QVSocketManager::CreateSocket(int type) {
  auto socket = std::make_unique<QVSocket>(this);
  // Success passes ownership to the caller; on failure the unique_ptr deletes the socket.
  return socket->Create(type) ? socket.release() : nullptr;
}

QVAsyncSocket* QVSocketManager::CreateAsyncSocket(int type) {
  auto socket = std::make_unique<QVAsyncSocket>(this);
  return socket->Create(type) ? socket.release() : nullptr;
}

void QVSocketManager::Add(Dispatcher* dispatcher) {
  talk_base::CritScope lock(&crit_);
  if (std::find(dispatchers_.begin(), dispatchers_.end(), dispatcher) == dispatchers_.end()) {
    dispatchers_.push_back(dispatcher);
  }
}

void QVSocketManager::Remove(Dispatcher* dispatcher) {
  talk_base::CritScope lock(&crit_);
  const auto found = std::find(dispatchers_.begin(), dispatchers_.end(), dispatcher);
  if (found == dispatchers_.end()) return;
  const size_t index = static_cast<size_t>(found - dispatchers_.begin());
  dispatchers_.erase(found);
  for (size_t* position : iterators_) {
    if (index < *position) --*position;
  }
}

void QVSocketManager::WakeUp() { signaler_->Signal(); }

bool QVSocketManager::Wait(int cms, bool process_io) {
  return RunWaitLoop(cms, process_io) != kWaitFailed;
}

int QVSocketManager::WaitUntilWoken(int cms, bool process_io) {
  return RunWaitLoop(cms, process_io);
}

int QVSocketManager::RunWaitLoop(int cms, bool process_io) {
  const bool limited = cms != -1;
  timespec timeout{};
  Clock::time_point stop;
  if (limited) {
    timeout.tv_sec = cms / 1000;
    timeout.tv_nsec = static_cast<long>(cms % 1000) * 1000000;
    // A fixed end point keeps rounds that dispatch events or are interrupted from restarting the
    // full time. For cms 1500 the first timeout is 1 s and 500000000 ns.
    stop = Clock::now() + std::chrono::milliseconds(cms);
  }
  std::vector<pollfd> watched;
  // Nested waits share this flag: an inner wait that ends by a wake-up leaves it false, so the
  // outer loop stops too once its pass is done.
  waiting_ = true;
  while (waiting_) {
    CollectDescriptors(process_io, &watched);
    const int ready =
        ::ppoll(watched.data(), watched.size(), limited ? &timeout : nullptr, nullptr);
    // A signal interrupts ppoll even with SA_RESTART set; the loop then polls again with the time
    // that is left.
    if (ready < 0 && errno != EINTR) {
      LOG_E(LS_ERROR, errno) << "select";
      return kWaitFailed;
    }
    if (ready == 0) return kWaitTimedOut;
    if (ready > 0 && !DispatchReady(&watched)) {
      LOG_E(LS_ERROR, EBADF) << "select";
      return kWaitFailed;
    }
    if (limited) timeout = TimeLeftUntil(stop);
  }
  return kWaitWoken;
}

void QVSocketManager::CollectDescriptors(bool process_io, std::vector<pollfd>* watched) {
  watched->clear();
  talk_base::CritScope lock(&crit_);
  for (Dispatcher* dispatcher : dispatchers_) {
    // Without process_io only the signaler is watched, so WakeUp still ends the wait while every
    // other dispatcher is left alone.
    if (!process_io && dispatcher != signaler_.get()) continue;
    const uint32_t requested = dispatcher->GetRequestedEvents();
    const int fd = dispatcher->GetDescriptor();
    short events = 0;
    if (requested & (DE_READ | DE_ACCEPT)) events |= POLLIN;
    if (requested & (DE_WRITE | DE_CONNECT)) events |= POLLOUT;
    // Unlike select, poll reports errors of a descriptor asked for nothing.
    if (fd < 0 || events == 0) continue;
    watched->push_back(pollfd{fd, events, 0});
  }
}

// Needs `watched` sorted and crit_ held. The first scan spares the lookup per dispatcher in the
// usual case of no invalid entry.
bool QVSocketManager::HasInvalidRegisteredDescriptor(const std::vector<pollfd>& watched) {
  const bool any_invalid = std::any_of(
      watched.begin(), watched.end(), [](const pollfd& entry) { return entry.revents & POLLNVAL; });
  if (!any_invalid) return false;
  // A descriptor closed and unregistered during the poll is no failure.
  return std::any_of(dispatchers_.begin(), dispatchers_.end(), [&](Dispatcher* dispatcher) {
    const pollfd* entry = FindWatched(watched, dispatcher->GetDescriptor());
    return entry && (entry->revents & POLLNVAL);
  });
}

bool QVSocketManager::DispatchReady(std::vector<pollfd>* watched) {
  // FindWatched does a binary search, which needs this order.
  std::sort(watched->begin(), watched->end(), ByDescriptor);
  talk_base::CritScope lock(&crit_);
  if (HasInvalidRegisteredDescriptor(*watched)) return false;
  size_t i = 0;
  // Lets a Remove made by a callback adjust this pass's position; the pointer must be taken out
  // again before i goes out of scope.
  iterators_.push_back(&i);
  for (i = 0; i < dispatchers_.size(); ++i) {
    Dispatcher* dispatcher = dispatchers_[i];
    // The descriptor is asked for again because an earlier callback may have closed or replaced
    // it; one that was not polled has no entry and is passed over.
    pollfd* entry = FindWatched(*watched, dispatcher->GetDescriptor());
    if (!entry) continue;
    // Readiness as select reports it for the sets the descriptor was in.
    const bool readable =
        (entry->events & POLLIN) && (entry->revents & (POLLIN | POLLHUP | POLLERR));
    const bool writable = (entry->events & POLLOUT) && (entry->revents & (POLLOUT | POLLERR));
    // Cleared before the callback: if that closes descriptor 7 and a new socket gets number 7, the
    // new one finds no stale readiness here.
    entry->revents = 0;  // handled once
    if (readable || writable) DispatchTo(dispatcher, readable, writable);
  }
  iterators_.erase(std::find(iterators_.begin(), iterators_.end(), &i));
  return true;
}

// Builds one event set per dispatcher. For a refused connect, poll reports POLLOUT with POLLERR
// and the pending error is nonzero, so a dispatcher that requested DE_CONNECT gets DE_CLOSE and
// the error code. If it also requested DE_READ, that branch sets the same bit and OnEvent still
// runs once.
void QVSocketManager::DispatchTo(Dispatcher* dispatcher, bool readable, bool writable) {
  const uint32_t requested = dispatcher->GetRequestedEvents();
  const int error = PendingError(dispatcher->GetDescriptor());
  uint32_t events = 0;
  if (readable) {
    if (requested & DE_ACCEPT) {
      events |= DE_ACCEPT;
    } else if (error != 0 || dispatcher->IsDescriptorClosed()) {
      events |= DE_CLOSE;
    } else {
      events |= DE_READ;
    }
  }
  if (writable) {
    if (requested & DE_CONNECT) {
      events |= error != 0 ? DE_CLOSE : DE_CONNECT;
    } else {
      events |= DE_WRITE;
    }
  }
  if (events == 0) return;
  // Must come before OnEvent: wake-up dispatchers drain their pipe here, so a Signal made during
  // OnEvent writes a new byte instead of being swallowed.
  dispatcher->OnPreEvent(events);
  dispatcher->OnEvent(events, error);
}

bool QVSocketManager::InstallSignal(int signum, PosixSignalHandler handler) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  if (::sigaction(signum, &action, nullptr) != 0) {
    LOG_ERRNO(LS_ERROR) << "Couldn't set sigaction";
    return false;
  }
  return true;
}

bool QVSocketManager::SetPosixSignalHandler(int signum, PosixSignalHandler handler) {
  if (handler == SIG_DFL || handler == SIG_IGN) {
    // The system stops delivering to OnPosixSignal before the handler entry is cleared, so no new
    // signal is routed to a missing entry.
    if (!InstallSignal(signum, handler)) return false;
    if (signal_dispatcher_) {
      signal_dispatcher_->ClearHandler(signum);
      if (!signal_dispatcher_->HasHandlers()) signal_dispatcher_.reset();
    }
    return true;
  }
  if (!signal_dispatcher_) signal_dispatcher_ = std::make_unique<QVPosixSignalDispatcher>(this);
  // The handler is recorded before the system is told to deliver, so a signal that arrives at once
  // already finds it.
  signal_dispatcher_->SetHandler(signum, handler);
  return InstallSignal(signum, &QVPosixSignalHandler::OnPosixSignal);
}
