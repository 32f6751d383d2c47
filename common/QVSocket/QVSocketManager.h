#ifndef COMMON_QVSOCKET_QVSOCKETMANAGER_H_
#define COMMON_QVSOCKET_QVSOCKETMANAGER_H_

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "base/CriticalSection.h"
#include "base/Dispatcher.h"
#include "base/SocketServer.h"
#include "common/QVSocket/QVAsyncSocket.h"
#include "common/QVSocket/QVSocket.h"

class QVPosixSignalDispatcher;
class QVSignaler;

// A socket server on poll(): makes QVSockets and runs the loop that watches
// its registered dispatchers. Dispatching happens on the thread that runs the
// wait; WakeUp may be called from any thread.
class QVSocketManager : public talk_base::SocketServer {
 public:
  // Results of WaitUntilWoken.
  static constexpr int kWaitFailed = -1;
  static constexpr int kWaitTimedOut = 0;
  static constexpr int kWaitWoken = 1;

  using PosixSignalHandler = void (*)(int signum);

  QVSocketManager();
  ~QVSocketManager() override;
  QVSocketManager(const QVSocketManager&) = delete;
  QVSocketManager& operator=(const QVSocketManager&) = delete;

  // A blocking socket that is not registered; null when it cannot be made.
  QVSocket* CreateSocket(int type) override;
  // A registered, non-blocking socket; null when it cannot be made.
  QVAsyncSocket* CreateAsyncSocket(int type) override;

  // Dispatches socket events (only with process_io) until `cms` milliseconds
  // have passed (-1: without limit) or WakeUp is called. False when the wait
  // itself failed.
  bool Wait(int cms, bool process_io) override;
  void WakeUp() override;

  // SIG_DFL and SIG_IGN are installed directly; any other handler is called
  // on the thread of the wait loop after the signal arrived.
  bool SetPosixSignalHandler(int signum, PosixSignalHandler handler);

  // Wait with the reason it ended: kWaitWoken, kWaitTimedOut or kWaitFailed.
  int WaitUntilWoken(int cms, bool process_io);

  void Add(talk_base::Dispatcher* dispatcher);
  void Remove(talk_base::Dispatcher* dispatcher);

  // The process-wide manager: made on first use, never destroyed.
  static QVSocketManager* Instance();

 private:
  friend class QVSignaler;
  void StopWaiting() { waiting_ = false; }

  int RunWaitLoop(int cms, bool process_io);
  void CollectDescriptors(bool process_io, std::vector<pollfd>* watched);
  // False, without dispatching anything, when a registered descriptor is
  // invalid (where select fails with EBADF).
  bool DispatchReady(std::vector<pollfd>* watched);
  void DispatchTo(talk_base::Dispatcher* dispatcher, bool readable, bool writable);
  bool HasInvalidRegisteredDescriptor(const std::vector<pollfd>& watched);
  static bool InstallSignal(int signum, PosixSignalHandler handler);

  talk_base::CriticalSection crit_;  // guards dispatchers_ and iterators_
  std::vector<talk_base::Dispatcher*> dispatchers_;
  // Positions of the dispatch passes in progress (nested waits included);
  // Remove moves them so that no dispatcher is skipped or visited twice.
  std::vector<size_t*> iterators_;
  std::atomic<bool> waiting_{false};
  std::unique_ptr<QVSignaler> signaler_;
  std::unique_ptr<QVPosixSignalDispatcher> signal_dispatcher_;  // only while handlers exist
};

#endif  // COMMON_QVSOCKET_QVSOCKETMANAGER_H_
