/*
 * Carries one command over a stream on a thread of its own and passes the outcome to the return
 * handler. Run obtains the stream, writes the command, reads the return if a handler wants one,
 * releases the stream and then delivers. The constructor used decides the road: a shared stream
 * given at the start, or one opened inside Run. Abort may come from another thread, so
 * stream_lock_ guards the hand-over of the stream, while ChannelGate settles which side reports a
 * failed connect.
 */
#include "QVPlayer/CommandExecutor.h"

#include <chrono>
#include <utility>

#include "QVPlayer/Broker_MSG_Auth.h"
#include "QVPlayer/CommandManager.h"
#include "QVPlayer/CommandMessageIo.h"
#include "QVPlayer/CommandMsgTranslator.h"
#include "QVPlayer/CommandStreamTurn.h"
#include "QVPlayer/QVCommandHandler.h"
#include "QVPlayer/QVStream.h"
#include "base/LogMessage.h"

namespace {

using Header = Broker_MSG_Auth::HeaderType;

}  // namespace

CommandExecutor::CommandExecutor(CommandManager* manager, QVStream* stream,
                                 CommandStreamTurn* stream_turn, QVCommandHandler* return_handler,
                                 std::vector<uint8_t> command)
    : manager_(manager),
      stream_turn_(stream_turn),
      return_handler_(return_handler),
      command_(std::move(command)),
      stream_(stream) {
  SetName("CommandExecutor", this);
  stream_->AddRef();
}

CommandExecutor::CommandExecutor(CommandManager* manager, ChannelOpener open_channel,
                                 QVCommandHandler* return_handler, std::vector<uint8_t> command)
    : manager_(manager),
      stream_turn_(nullptr),
      open_channel_(std::move(open_channel)),
      return_handler_(return_handler),
      command_(std::move(command)),
      channel_gate_(std::make_shared<ChannelGate>()) {
  SetName("CommandExecutor", this);
}

CommandExecutor::~CommandExecutor() {
  // Abort comes first so that a blocked write or read ends at once and Stop need not sit out the
  // time-outs. ReleaseStream then drops the reference that a thread which never ran would have
  // left.
  Abort();
  Stop();
  ReleaseStream();
}

void CommandExecutor::Run() {
  std::string name;
  QVObjMap results;
  if (AcquireStream()) {
    Exchange(&name, &results);
    // Released before Deliver, so a slow handler does not keep the authorised connection open.
    ReleaseStream();
    Deliver(name, &results);
  } else if (channel_gate_->Report(false)) {
    // The issuer has stopped waiting, so only the handler can tell it of the failure. Otherwise
    // Wait returns kFailed and the handler stays silent.
    SetErrorCode(&results, CommandManager::kErrorNotTransferred);
    Deliver(name, &results);
  }
  SignalDone(this);
}

bool CommandExecutor::AcquireStream() {
  if (!OwnsStream()) return true;
  // Aborted before its thread got here: no connection is begun at all.
  if (connect_cancel_.IsCancelled()) return false;
  QVStream* opened = open_channel_(connect_cancel_);
  if (opened == nullptr) return false;
  opened->AddRef();
  bool aborted = false;
  {
    // Storing the stream and reading aborted_ under one lock leaves no gap: either Abort finds
    // stream_ and closes it, or its flag is seen here.
    std::lock_guard<std::mutex> lock(stream_lock_);
    stream_ = opened;
    aborted = aborted_;
  }
  // An aborted connection still counts as opened: the exchange then fails on the closed stream,
  // and the handler gets the error from there.
  if (aborted) opened->Close();
  channel_gate_->Report(true);
  return true;
}

// Both sides meet under lock_, so a failed connect is told once. If Report comes first, Wait
// returns kFailed; if Wait gave up first, it returned kPending and Report yields true.
bool CommandExecutor::ChannelGate::Report(bool opened) {
  std::lock_guard<std::mutex> lock(lock_);
  state_ = opened ? ChannelWait::kOpen : ChannelWait::kFailed;
  known_.notify_all();
  return !issuer_waiting_;
}

CommandExecutor::ChannelWait CommandExecutor::ChannelGate::Wait(int milliseconds) {
  std::unique_lock<std::mutex> lock(lock_);
  // The predicate is tested before sleeping, so an outcome reported before the wait began is not
  // missed.
  known_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                  [this] { return state_ != ChannelWait::kPending; });
  issuer_waiting_ = false;
  return state_;
}

void CommandExecutor::Abort() {
  {
    std::lock_guard<std::mutex> lock(stream_lock_);
    aborted_ = true;
    // Closed with the lock held, so that ReleaseStream cannot drop the reference during the call.
    if (stream_ != nullptr) stream_->Close();
  }
  // A connection handed over after this finds aborted_ set and is closed
  // by AcquireStream.
  connect_cancel_.Cancel();
}

void CommandExecutor::Exchange(std::string* name, QVObjMap* results) {
  // Only the session's stream is shared; an authorised command has its own.
  if (stream_turn_ != nullptr && !stream_turn_->Take(kWriteTimeoutSeconds * 1000)) {
    LOG_TAG(LS_ERROR, "Run") << " Send command msg error";
    SetErrorCode(results, CommandManager::kErrorNotTransferred);
    // Returns without Give, because the turn was never taken.
    return;
  }
  if (!WriteCommand()) {
    LOG_TAG(LS_ERROR, "Run") << " Send command msg error";
    SetErrorCode(results, CommandManager::kErrorNotTransferred);
  } else if (return_handler_ != nullptr) {
    ReadReturn(name, results);
  }
  // Given back only after the return is read, or another executor could read this command's
  // answer. Failed writes and reads pass here too, so the turn is not lost.
  if (stream_turn_ != nullptr) stream_turn_->Give();
}

bool CommandExecutor::WriteCommand() {
  return CommandMessageIo::Write(stream_, Header::kTypeCommand, Header::kFormatXml, command_,
                                 kWriteTimeoutSeconds);
}

// The header's type and format are not examined: receivers answer with
// type 3, but nothing else may be on this stream at this point.
bool CommandExecutor::ReadReturn(std::string* name, QVObjMap* results) {
  LOG_TAG(LS_INFO, "Run") << "Read command return";
  Header header;
  size_t read = 0;
  int error = 0;
  if (CommandMessageIo::ReadHeader(stream_, kReadTimeoutSeconds, &header, &read, &error) !=
      talk_base::SR_SUCCESS) {
    LOG_TAG(LS_INFO, "Run") << " Read command error";
    SetErrorCode(results, CommandManager::kErrorNotTransferred);
    return false;
  }
  std::vector<uint8_t> payload;
  if (!CommandMessageIo::ReadPayload(stream_, header, kReadTimeoutSeconds, &payload)) {
    LOG_TAG(LS_ERROR, "Run") << " Read auth msg error";
    SetErrorCode(results, CommandManager::kErrorNotTransferred);
    return false;
  }
  bool want_return = false;
  if (!manager_->GetTranslator()->Parse(CommandMsgTranslator::kReturn, payload.data(),
                                         payload.size(), name, results, &want_return)) {
    LOG_TAG(LS_ERROR, "Run") << " Parse return command msg error";
    name->clear();
    // What was read before the fault is no result the peer meant.
    results->clear();
    SetErrorCode(results, CommandManager::kErrorUndecodable);
    return false;
  }
  return true;
}

void CommandExecutor::ReleaseStream() {
  QVStream* stream = nullptr;
  {
    std::lock_guard<std::mutex> lock(stream_lock_);
    // Swapping in null makes a second call harmless: after Run has released the stream, the
    // destructor finds nothing left to close or release.
    std::swap(stream, stream_);
  }
  if (stream == nullptr) return;
  // Our own connection ends here; a session stream stays open for the others.
  if (OwnsStream()) stream->Close();
  stream->Release();
}

void CommandExecutor::Deliver(const std::string& name, QVObjMap* results) {
  if (return_handler_ != nullptr) return_handler_->OnCommand(name, *results, nullptr);
}

void CommandExecutor::SetErrorCode(QVObjMap* results, int32_t code) {
  (*results)["ErrorCode"] = QVObj(code);
}
