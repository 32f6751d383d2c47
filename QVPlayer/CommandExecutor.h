#ifndef QVPLAYER_COMMANDEXECUTOR_H_
#define QVPLAYER_COMMANDEXECUTOR_H_

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/QVConnectCancel.h"
#include "base/Thread.h"
#include "base/sigslot.h"
#include "common/QVObj.h"

class CommandManager;
class CommandStreamTurn;
class QVCommandHandler;
class QVStream;

// The thread that carries one issued command: it writes the command and,
// when a return handler is given, reads the return from the same stream and
// hands it to the handler on this thread, exactly once. Every failure
// reaches the handler as "ErrorCode" 2 (not written, no return read) or 6
// (the return does not decode).
//
// Session road: the stream is the session's command-send stream, shared by
// every executor of the session; `stream_turn` gives it to one exchange at a
// time, so each return is read by the command that asked for it.
// Authorised road: the executor opens a connection of its own on its thread
// (a connect may take long) and closes it when the exchange is over.
//
// Threads: the executor's thread waits only for the stream (bounded by the
// time-outs below and cut short by Abort) and, on the session road, for
// the turn, which the exchange holding it gives back once its stream is
// closed. It never waits for the thread that issued or owns it.
class CommandExecutor : public talk_base::Thread {
 public:
  // Makes the authorised road's connection on the executor's thread; the
  // cancel lets Abort end a connect in progress.
  using ChannelOpener = std::function<QVStream*(QVConnectCancel&)>;
  // What the issuing thread learns of the authorised road's connection.
  enum class ChannelWait { kOpen, kFailed, kPending };

  static constexpr int kWriteTimeoutSeconds = 10;
  static constexpr int kReadTimeoutSeconds = 15;

  // Session road. Takes a reference on `stream` for its own life; the turn
  // must outlive the executor.
  CommandExecutor(CommandManager* manager, QVStream* stream, CommandStreamTurn* stream_turn,
                  QVCommandHandler* return_handler, std::vector<uint8_t> command);
  // Authorised road: `open_channel` runs on the executor's thread and hands
  // over a new stream (or null); it is not called once Abort has been.
  CommandExecutor(CommandManager* manager, ChannelOpener open_channel,
                  QVCommandHandler* return_handler, std::vector<uint8_t> command);
  ~CommandExecutor() override;
  CommandExecutor(const CommandExecutor&) = delete;
  CommandExecutor& operator=(const CommandExecutor&) = delete;

  // The authorised road's connection outcome, shared by the executor and
  // the issuer's bounded wait, so the issuer may look after the executor
  // has finished and been freed.
  class ChannelGate {
   public:
    // On the issuing thread: waits up to `milliseconds`. kFailed: the
    // handler will not be called. kPending: the issuer has stopped waiting,
    // and a failure to connect reaches the handler.
    ChannelWait Wait(int milliseconds);
    // On the executor's thread; true when the issuer has already gone on.
    bool Report(bool opened);

   private:
    std::mutex lock_;  // guards state_ and issuer_waiting_
    std::condition_variable known_;
    ChannelWait state_ = ChannelWait::kPending;
    bool issuer_waiting_ = true;
  };

  bool OwnsStream() const { return static_cast<bool>(open_channel_); }
  // Authorised road only; null on the session road.
  std::shared_ptr<ChannelGate> channel_gate() const { return channel_gate_; }
  // From any thread: closes the stream, so that a write or read in progress
  // ends at once, and cancels the authorised road's connect: one in
  // progress ends at once, one not yet begun is never made. Either way the
  // command ends as not transferred.
  void Abort();

  // Emitted on the executor's thread as the last thing it does.
  sigslot::signal1<CommandExecutor*> SignalDone;

 protected:
  void Run() override;

 private:
  // The road's stream, or false when the connection could not be made.
  bool AcquireStream();
  void Exchange(std::string* name, QVObjMap* results);
  bool WriteCommand();
  bool ReadReturn(std::string* name, QVObjMap* results);
  void ReleaseStream();
  void Deliver(const std::string& name, QVObjMap* results);
  static void SetErrorCode(QVObjMap* results, int32_t code);

  CommandManager* const manager_;
  CommandStreamTurn* const stream_turn_;  // session road only; not owned
  const ChannelOpener open_channel_;     // authorised road only
  QVCommandHandler* const return_handler_;  // not owned; null: no return wanted
  const std::vector<uint8_t> command_;

  // The stream is set on the executor's thread and closed by Abort on others.
  std::mutex stream_lock_;  // guards stream_ and aborted_
  QVStream* stream_ = nullptr;  // one reference held
  bool aborted_ = false;
  // Reaches the authorised road's connection while it is being made.
  QVConnectCancel connect_cancel_;
  const std::shared_ptr<ChannelGate> channel_gate_;  // authorised road only
};

#endif  // QVPLAYER_COMMANDEXECUTOR_H_
