#ifndef QVPLAYER_COMMANDMANAGER_H_
#define QVPLAYER_COMMANDMANAGER_H_

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/CommandStreamTurn.h"
#include "base/CriticalSection.h"
#include "base/sigslot.h"
#include "common/QVObj.h"

class BelongingsRecord;
class CommandExecutor;
class CommandMsgTranslator;
class CommandReceiver;
class CommandService;
class CommandServiceImp;
class QVCommandHandler;
class QVConnectCancel;
class QVStream;
class QVStreamHub;

// Carries named commands with typed arguments between this system and a
// peer, and their returns, on two roads:
//   - the session road: the hub's command-send stream (type 16) carries the
//     commands issued here, one exchange at a time, and the command-receive
//     stream (type 8) the peer's commands, which the session's receiver
//     thread hands to the handlers registered here;
//   - the authorised road: each command, with the peer account's user name
//     and the digest of its login code, on a new connection to the peer's
//     reception port, answered there. It needs no session.
//
// Threads: each issued command runs on its own executor thread, where its
// return handler is called; incoming commands run their handlers on the
// receiver's thread. Handlers run outside every lock of the manager and may
// call any operation, RemoveChannels included: threads that RemoveChannels
// cannot join because it runs on one of them are joined at the next call
// from elsewhere, or when the manager ends. The manager itself must not be
// destroyed from a handler.
class CommandManager : public sigslot::has_slots<> {
 public:
  // "ErrorCode" values that the system itself puts into results.
  static constexpr int32_t kErrorNotTransferred = 2;  // not written, or no return read
  static constexpr int32_t kErrorAuthentication = 4;  // the host refused the credentials
  static constexpr int32_t kErrorNoHandler = 5;       // nobody handles the name there
  static constexpr int32_t kErrorUndecodable = 6;     // the command or return does not decode

  // How long IssueAuthorizedCommand waits for the connection to the peer
  // before it returns and lets the command go on by itself.
  static constexpr int kAuthorizedConnectWaitMs = 1000;

  CommandManager();
  CommandManager(const CommandManager&) = delete;
  CommandManager& operator=(const CommandManager&) = delete;
  // Closes every stream and connection in use, cuts short every connect in
  // progress (a command whose connection was not begun never begins it;
  // their handlers hear "ErrorCode" 2 as for any failed connect) and joins
  // every thread. Nothing it waits for is left to a network time-out.
  ~CommandManager() override;

  // Creates the translator (once); true.
  bool Init();

  // Borrows the hub's command streams, taking a reference on each, and
  // starts the session's receiver and service. False for a null hub, when a
  // stream is missing (a send stream found stays set, so commands can still
  // be issued) or when a session already runs.
  bool AddChannels(QVStreamHub* hub);
  // Closes both streams (so that blocked reads and writes end at once),
  // waits for the session's executors and its receiver, destroys the
  // service and gives the streams back. Authorised commands go on.
  void RemoveChannels(QVStreamHub* hub);
  // The current session's service; null outside a session.
  CommandService* GetCommandService(QVStreamHub* hub);

  // Session road. A return is asked for exactly when `return_handler` is
  // given; it is then called exactly once, on the executor's thread. False,
  // with nothing sent and the handler never called, without a send stream,
  // before Init or when the command cannot be encoded.
  bool IssueCommand(const std::string& name, const QVObjMap& arguments,
                    QVCommandHandler* return_handler);
  // Authorised road, to `peer` (its domain, address, user name and login
  // code): the connection goes where the broker's GetAuthChannel would
  // connect, made by the record's domain's GetPeerCommandChannel on the
  // executor's thread, each command's connect apart from the others'. The
  // peer's domain must outlive the command. Waits at most
  // kAuthorizedConnectWaitMs for the connection: false
  // when it failed by then (the handler is never called), also before Init
  // or when the command cannot be encoded; true otherwise, and the handler,
  // when given, then hears exactly once: the peer's results or an
  // "ErrorCode".
  bool IssueAuthorizedCommand(BelongingsRecord& peer, const std::string& name,
                              const QVObjMap& arguments, QVCommandHandler* return_handler);

  // Adds the pair; the same pair may be added twice. Always true.
  bool AddCommandHandler(const std::string& name, QVCommandHandler* handler);
  // Removes the first entry of that name whose handler is `handler`.
  void RemoveCommandHandler(const std::string& name, QVCommandHandler* handler);
  // How many handlers are registered under the name.
  int CountCommandHandlers(const std::string& name) const;
  // Runs the handler added last under `name` on the calling thread, outside
  // the table's lock. False when nobody handles the name.
  bool Dispatch(const std::string& name, QVObjMap& arguments, QVObjMap& results);

  bool CanSendCommand();
  bool CanReceiveCommand();

  // The translator every thread of the service shares (it locks itself);
  // the host side decodes authorised commands with it. Null before Init.
  CommandMsgTranslator* GetTranslator() const { return translator_.get(); }

  // Slot of every executor's SignalDone, on the executor's thread.
  void OnExecutorDone(CommandExecutor* executor);
  // Tells the listeners of `receiver`'s session, when it is still the
  // current one, that its stream failed.
  void ReportToListeners(CommandReceiver* receiver, int status);

 private:
  struct Session {
    QVStream* send_stream = nullptr;     // one reference held
    QVStream* receive_stream = nullptr;  // one reference held
    std::unique_ptr<CommandReceiver> receiver;
    std::unique_ptr<CommandServiceImp> service;
  };
  using ExecutorList = std::list<std::unique_ptr<CommandExecutor>>;

  static QVStream* OpenAuthChannel(BelongingsRecord& peer, QVConnectCancel& cancel);
  // False, with the executor destroyed unstarted, when its thread cannot
  // start or the manager is ending.
  bool StartExecutor(std::unique_ptr<CommandExecutor> executor);
  // True on an executor's thread, which must not wait for executors.
  bool OnExecutorThread();
  void WaitForSessionExecutors();
  void WaitForAllExecutors();
  // Joins and frees the finished executors and the retired receivers.
  void JoinFinished();
  static void ReleaseStream(QVStream** stream);
  static void CloseStreams(const Session& session);

  std::unique_ptr<CommandMsgTranslator> translator_;  // made by Init, then fixed

  // Handlers, looked up on the receiver's thread and the host's.
  mutable talk_base::CriticalSection handlers_lock_;  // guards handlers_
  std::multimap<std::string, QVCommandHandler*> handlers_;  // not owned

  // The current session and the receivers of ended ones still to be joined.
  talk_base::CriticalSection channels_lock_;  // guards channels_added_, session_, retired_
  bool channels_added_ = false;
  Session session_;
  std::vector<std::unique_ptr<CommandReceiver>> retired_;

  // Gives the session's send stream to one exchange at a time.
  CommandStreamTurn send_turn_;

  // Executors start on issuing threads, finish on their own and are joined
  // and freed on issuing threads, in RemoveChannels and at the end. Once
  // the end has begun no executor starts, so every one it aborts stays
  // aborted and none is left running behind it.
  std::mutex executors_lock_;  // guards running_, finished_ and ending_
  std::condition_variable executor_finished_;
  ExecutorList running_;
  ExecutorList finished_;
  bool ending_ = false;
};

#endif  // QVPLAYER_COMMANDMANAGER_H_
