/*
 * Runs a loop on one thread that takes a header, its payload, the handler and the answer in turn,
 * so a slow handler holds up the next command and answers leave in the order the commands came.
 * The helpers reduce each outcome to a small enum, from which ReceiveAll decides whether to go on,
 * end quietly or report a failure. The loop can go on only while every payload is consumed whole.
 * Stopping takes the cleared flag and then the closed stream, in that order.
 */
#include "QVPlayer/CommandReceiver.h"

#include <thread>
#include <vector>

#include "QVPlayer/CommandManager.h"
#include "QVPlayer/CommandMessageIo.h"
#include "QVPlayer/CommandMsgTranslator.h"
#include "QVPlayer/QVStream.h"
#include "base/LogMessage.h"

CommandReceiver::CommandReceiver(CommandManager* manager, QVStream* stream)
    : manager_(manager), stream_(stream) {
  SetName("CommandReceiver", this);
  stream_->AddRef();
}

CommandReceiver::~CommandReceiver() {
  RequestStop();
  // The thread reads stream_ until it is joined, so the reference is given back only afterwards.
  Stop();
  stream_->Release();
}

void CommandReceiver::RequestStop() {
  running_.store(false);
  Quit();
}

void CommandReceiver::Run() {
  LOG(LS_INFO) << "Thread ID for Command Receiver:" << std::this_thread::get_id();
  const int status = ReceiveAll();
  // Reaches the listeners only while this receiver belongs to the current session; after
  // RemoveChannels has swapped the session out, the status is dropped.
  if (status != 0) manager_->ReportToListeners(this, status);
}

int CommandReceiver::ReceiveAll() {
  while (running_.load()) {
    Header header;
    const HeaderRead read = ReadHeader(&header);
    // A stop closes the stream under the read; that is no failure to report.
    if (!running_.load() || read == HeaderRead::kClosed) break;
    if (read == HeaderRead::kRetry) continue;
    if (read == HeaderRead::kFailed) return kStatusStreamFailed;
    if (read == HeaderRead::kEnded) return 0;
    const MessageRead message = header.type == Header::kTypeCommand ? ReceiveCommand(header)
                                                                    : SkipMessage(header);
    if (message == MessageRead::kOutOfStep) {
      // A stop during the payload read also makes it fail; the flag tells that apart from a real
      // failure, which is reported.
      if (!running_.load()) break;
      return kStatusStreamFailed;
    }
  }
  LOG(LS_INFO) << "Command Receiver WorkDone!";
  return 0;
}

CommandReceiver::HeaderRead CommandReceiver::ReadHeader(Header* header) {
  size_t read = 0;
  int error = 0;
  const talk_base::StreamResult result =
      CommandMessageIo::ReadHeader(stream_, -1, header, &read, &error);
  if (result == talk_base::SR_SUCCESS) return HeaderRead::kRead;
  // A close on this side (a stop closes the streams before it tells this
  // thread) wakes the read or fails it: that is no time-out and no failure
  // of the stream, and reading the closed stream again would only repeat it.
  if (stream_->GetState() == talk_base::SS_CLOSED) return HeaderRead::kClosed;
  // Retried only when no byte was taken. Had 3 of the 6 header bytes arrived, a new read would
  // begin in the middle of the header, so that case falls through to kEnded.
  if (result == talk_base::SR_BLOCK && read == 0) {
    LOG(LS_ERROR) << "Wait Command msg timeout";
    return HeaderRead::kRetry;
  }
  if (result == talk_base::SR_ERROR) {
    LOG_TAG(LS_INFO, "Run") << "Command received error! Error code:" << error;
    return HeaderRead::kFailed;
  }
  // The end of the stream, or a header cut short.
  return HeaderRead::kEnded;
}

CommandReceiver::MessageRead CommandReceiver::SkipMessage(const Header& header) {
  std::vector<uint8_t> payload;
  if (CommandMessageIo::ReadPayload(stream_, header, kPayloadReadTimeoutSeconds, &payload)) {
    return MessageRead::kInStep;
  }
  LOG_TAG(LS_ERROR, "Run") << "Read Command Msg error!";
  return MessageRead::kOutOfStep;
}

CommandReceiver::MessageRead CommandReceiver::ReceiveCommand(const Header& header) {
  std::vector<uint8_t> payload;
  if (!CommandMessageIo::ReadPayload(stream_, header, kPayloadReadTimeoutSeconds, &payload)) {
    LOG_TAG(LS_ERROR, "Run") << "Read Command Msg error!";
    return MessageRead::kOutOfStep;
  }
  std::string name;
  QVObjMap arguments;
  QVObjMap results;
  bool want_return = false;
  if (!manager_->GetTranslator()->Parse(CommandMsgTranslator::kCommand, payload.data(),
                                         payload.size(), &name, &arguments, &want_return)) {
    LOG_TAG(LS_ERROR, "Run") << "Parse Command Msg error!";
    return MessageRead::kInStep;
  }
  // Dispatch returns false before any handler has run, so results is still empty and "ErrorCode" 5
  // is all the peer receives, provided it asked for a return.
  if (!manager_->Dispatch(name, arguments, results)) {
    results["ErrorCode"] = QVObj(static_cast<int32_t>(CommandManager::kErrorNoHandler));
  }
  if (want_return) Answer(name, results);
  return MessageRead::kInStep;
}

void CommandReceiver::Answer(const std::string& name, const QVObjMap& results) {
  std::vector<uint8_t> text;
  // Results that cannot be encoded, or do not fit the 16-bit length, leave nothing to write; the
  // receiver goes on to the next command.
  if (manager_->GetTranslator()->Serialize(CommandMsgTranslator::kReturn, name, results, false,
                                           &text) <= 0) {
    LOG_TAG(LS_ERROR, "Run") << " Return command error";
    return;
  }
  LOG_TAG(LS_INFO, "Run") << "Return Command to caller";
  // A failed write is logged but does not end the loop; the next header read shows whether the
  // stream still works.
  if (!CommandMessageIo::Write(stream_, Header::kTypeCommandReturn, Header::kFormatFixed, text,
                               kReturnWriteTimeoutSeconds)) {
    LOG_TAG(LS_ERROR, "Run") << " Return command error";
  }
}
