#include "QVPlayer/CommandManager.h"

#include <iterator>
#include <utility>

#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/CommandExecutor.h"
#include "QVPlayer/CommandReceiver.h"
#include "QVPlayer/CommandServiceImp.h"
#include "QVPlayer/QVCommandHandler.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamHub.h"
#include "QVPlayer/QVStreamType.h"
#include "QVPlayer/XMLCommandMsgTranslator.h"
#include "base/LogMessage.h"
#include "base/MessageDigest.h"

CommandManager::CommandManager() = default;

CommandManager::~CommandManager() {
  {
    std::lock_guard<std::mutex> lock(executors_lock_);
    ending_ = true;
  }
  RemoveChannels(nullptr);
  {
    // Abort only closes and cancels; it waits for nothing.
    std::lock_guard<std::mutex> lock(executors_lock_);
    for (const auto& executor : running_) executor->Abort();
  }
  WaitForAllExecutors();
  JoinFinished();
}

// Threads of the manager use the translator without a lock of the
// manager's, so it is made once and never replaced.
bool CommandManager::Init() {
  if (!translator_) translator_ = std::make_unique<XMLCommandMsgTranslator>();
  return true;
}

// ---- Sessions ----

bool CommandManager::AddChannels(QVStreamHub* hub) {
  JoinFinished();
  if (hub == nullptr) return false;
  talk_base::CritScope scope(&channels_lock_);
  if (channels_added_) {
    LOG_TAG(LS_ERROR, "AddChannels") << "the command channels of a session are in use";
    return false;
  }
  // Left from an earlier attempt that found no receive stream.
  ReleaseStream(&session_.send_stream);
  ReleaseStream(&session_.receive_stream);

  // The session keeps the references the hub hands out.
  QVStream* send_stream = hub->GetStream(QVStreamType_CommandSend).release();
  if (send_stream == nullptr) return false;
  session_.send_stream = send_stream;
  QVStream* receive_stream = hub->GetStream(QVStreamType_CommandReceive).release();
  if (receive_stream == nullptr) return false;
  session_.receive_stream = receive_stream;

  session_.service = std::make_unique<CommandServiceImp>(this);
  session_.receiver = std::make_unique<CommandReceiver>(this, receive_stream);
  session_.receiver->Start();
  channels_added_ = true;
  return true;
}

void CommandManager::RemoveChannels(QVStreamHub* /*hub*/) {
  Session ending;
  {
    talk_base::CritScope scope(&channels_lock_);
    std::swap(ending, session_);
    channels_added_ = false;
  }
  // The flag first, so that the receiver takes the closed stream for a stop.
  if (ending.receiver) ending.receiver->RequestStop();
  CloseStreams(ending);

  // A thread of this manager cannot wait for its own kind: the closed
  // streams end the others soon, and they are joined later.
  const bool on_executor = OnExecutorThread();
  const bool on_receiver = ending.receiver && ending.receiver->IsCurrent();
  if (!on_executor && !on_receiver) {
    WaitForSessionExecutors();
    LOG_TAG(LS_INFO, "RemoveChannels") << "All Command executor stopped!";
  }
  if (ending.receiver) {
    if (on_executor || on_receiver) {
      talk_base::CritScope scope(&channels_lock_);
      retired_.push_back(std::move(ending.receiver));
    } else {
      ending.receiver.reset();
      LOG_TAG(LS_INFO, "RemoveChannels") << "Command Receiver stopped!";
    }
  }
  ending.service.reset();
  ReleaseStream(&ending.send_stream);
  ReleaseStream(&ending.receive_stream);
  JoinFinished();
}

CommandService* CommandManager::GetCommandService(QVStreamHub* /*hub*/) {
  talk_base::CritScope scope(&channels_lock_);
  return session_.service.get();
}

bool CommandManager::CanSendCommand() {
  talk_base::CritScope scope(&channels_lock_);
  return session_.send_stream != nullptr;
}

bool CommandManager::CanReceiveCommand() {
  talk_base::CritScope scope(&channels_lock_);
  return session_.receive_stream != nullptr;
}

void CommandManager::CloseStreams(const Session& session) {
  if (session.send_stream != nullptr) session.send_stream->Close();
  if (session.receive_stream != nullptr) session.receive_stream->Close();
}

void CommandManager::ReleaseStream(QVStream** stream) {
  if (*stream != nullptr) (*stream)->Release();
  *stream = nullptr;
}

// ---- Issuing ----

bool CommandManager::IssueCommand(const std::string& name, const QVObjMap& arguments,
                                  QVCommandHandler* return_handler) {
  JoinFinished();
  if (!translator_) return false;
  std::vector<uint8_t> text;
  std::unique_ptr<CommandExecutor> executor;
  {
    talk_base::CritScope scope(&channels_lock_);
    if (session_.send_stream == nullptr) return false;
    if (translator_->Serialize(CommandMsgTranslator::kCommand, name, arguments,
                               return_handler != nullptr, &text) <= 0) {
      LOG_TAG(LS_ERROR, "IssueCommand") << "Parse command error";
      return false;
    }
    executor = std::make_unique<CommandExecutor>(this, session_.send_stream, &send_turn_,
                                                 return_handler, std::move(text));
  }
  return StartExecutor(std::move(executor));
}

bool CommandManager::IssueAuthorizedCommand(BelongingsRecord& peer, const std::string& name,
                                            const QVObjMap& arguments,
                                            QVCommandHandler* return_handler) {
  JoinFinished();
  if (!translator_) return false;
  // The login code travels only as its digest; an empty one as nothing.
  const std::string password =
      peer.m_Password.empty() ? std::string() : talk_base::MessageDigest::Md5Hex(peer.m_Password);
  std::vector<uint8_t> text;
  if (translator_->SerializeAuthorized(CommandMsgTranslator::kCommand, name, arguments,
                                       return_handler != nullptr, &text, peer.m_UserName,
                                       password) <= 0) {
    LOG_TAG(LS_ERROR, "IssueAuthorizedCommand") << "Parse command error";
    return false;
  }
  auto open_channel = [peer](QVConnectCancel& cancel) mutable {
    return OpenAuthChannel(peer, cancel);
  };
  auto executor = std::make_unique<CommandExecutor>(this, std::move(open_channel),
                                                    return_handler, std::move(text));
  const std::shared_ptr<CommandExecutor::ChannelGate> gate = executor->channel_gate();
  if (!StartExecutor(std::move(executor))) return false;
  // A connect may take the domain's whole time-out; the caller, often the
  // user interface, waits only a moment for it and hears the rest through
  // its return handler.
  return gate->Wait(kAuthorizedConnectWaitMs) != CommandExecutor::ChannelWait::kFailed;
}

// No lock of the manager's is held here: each command connects apart, so
// one peer that does not answer holds up neither the other commands nor
// an Abort.
QVStream* CommandManager::OpenAuthChannel(BelongingsRecord& peer, QVConnectCancel& cancel) {
  auto* domain = static_cast<QVLiveDomain*>(peer.DomainHandle);
  QVStream* channel = domain != nullptr ? domain->GetPeerCommandChannel(peer, cancel) : nullptr;
  if (channel == nullptr) LOG_TAG(LS_INFO, "GetAuthChannel") << "Can not contact Peer";
  return channel;
}

bool CommandManager::StartExecutor(std::unique_ptr<CommandExecutor> executor) {
  executor->SignalDone.connect(this, &CommandManager::OnExecutorDone);
  std::lock_guard<std::mutex> lock(executors_lock_);
  // A handler issuing from an executor's thread while the manager ends.
  if (ending_) return false;
  // Listed before it runs, so that its SignalDone always finds it.
  running_.push_back(std::move(executor));
  if (running_.back()->Start()) return true;
  LOG_TAG(LS_ERROR, "StartExecutor") << "the command thread cannot be started";
  running_.pop_back();
  return false;
}

void CommandManager::OnExecutorDone(CommandExecutor* executor) {
  std::lock_guard<std::mutex> lock(executors_lock_);
  for (auto it = running_.begin(); it != running_.end(); ++it) {
    if (it->get() == executor) {
      finished_.splice(finished_.end(), running_, it);
      break;
    }
  }
  executor_finished_.notify_all();
}

bool CommandManager::OnExecutorThread() {
  std::lock_guard<std::mutex> lock(executors_lock_);
  for (const auto& executor : running_) {
    if (executor->IsCurrent()) return true;
  }
  return false;
}

// Woken by every executor that finishes; the closed session stream makes
// the session's executors finish at once.
void CommandManager::WaitForSessionExecutors() {
  std::unique_lock<std::mutex> lock(executors_lock_);
  executor_finished_.wait(lock, [this] {
    for (const auto& executor : running_) {
      if (!executor->OwnsStream()) return false;
    }
    return true;
  });
}

// Every executor is aborted by now, so each ends as soon as its return
// handler (if it runs one) returns.
void CommandManager::WaitForAllExecutors() {
  std::unique_lock<std::mutex> lock(executors_lock_);
  executor_finished_.wait(lock, [this] { return running_.empty(); });
}

void CommandManager::JoinFinished() {
  ExecutorList executors;
  std::vector<std::unique_ptr<CommandReceiver>> receivers;
  {
    std::lock_guard<std::mutex> lock(executors_lock_);
    for (auto it = finished_.begin(); it != finished_.end();) {
      auto next = std::next(it);
      if (!(*it)->IsCurrent()) executors.splice(executors.end(), finished_, it);
      it = next;
    }
  }
  {
    talk_base::CritScope scope(&channels_lock_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if ((*it)->IsCurrent()) {
        ++it;
      } else {
        receivers.push_back(std::move(*it));
        it = retired_.erase(it);
      }
    }
  }
  // Their destructors join the threads, outside every lock.
  executors.clear();
  receivers.clear();
}

// ---- Handlers ----

bool CommandManager::AddCommandHandler(const std::string& name, QVCommandHandler* handler) {
  talk_base::CritScope scope(&handlers_lock_);
  handlers_.emplace(name, handler);
  return true;
}

void CommandManager::RemoveCommandHandler(const std::string& name, QVCommandHandler* handler) {
  talk_base::CritScope scope(&handlers_lock_);
  auto range = handlers_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == handler) {
      handlers_.erase(it);
      return;
    }
  }
}

int CommandManager::CountCommandHandlers(const std::string& name) const {
  talk_base::CritScope scope(&handlers_lock_);
  return static_cast<int>(handlers_.count(name));
}

// Equal names are kept in the order added, so the last of the range is the
// handler added most recently.
bool CommandManager::Dispatch(const std::string& name, QVObjMap& arguments, QVObjMap& results) {
  QVCommandHandler* handler = nullptr;
  {
    talk_base::CritScope scope(&handlers_lock_);
    const auto range = handlers_.equal_range(name);
    if (range.first == range.second) return false;
    handler = std::prev(range.second)->second;
  }
  handler->OnCommand(name, arguments, &results);
  return true;
}

void CommandManager::ReportToListeners(CommandReceiver* receiver, int status) {
  std::vector<QVCommandHandler*> listeners;
  {
    talk_base::CritScope scope(&channels_lock_);
    if (session_.receiver.get() != receiver || !session_.service) return;
    listeners = session_.service->Listeners();
  }
  for (QVCommandHandler* listener : listeners) listener->OnCommandStatus(std::string(), status);
}
