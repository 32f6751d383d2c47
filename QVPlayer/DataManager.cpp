/*
 * Runs the two data streams of a session and routes packets between them and the handlers.
 * AddChannels takes the streams from the hub and starts a receiver and a sender thread; Send
 * queues a packet on the sender, and the receiver calls back into DeliverToTicket and
 * ReportToListeners. RemoveChannels takes the session out under channels_lock_, then stops and
 * joins its threads without that lock. The manager's three locks are not nested in one another,
 * and none is held while a handler runs.
 */
#include "QVPlayer/DataManager.h"

#include <cstdlib>
#include <utility>

#include "QVPlayer/DataMsgHeader.h"
#include "QVPlayer/DataReceiver.h"
#include "QVPlayer/DataSender.h"
#include "QVPlayer/DataServiceImp.h"
#include "QVPlayer/QVDataHandler.h"
#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamHub.h"
#include "QVPlayer/QVStreamType.h"
#include "base/LogMessage.h"

DataManager::Session::Session() = default;

DataManager::Session::Session(Session&& other) noexcept { *this = std::move(other); }

// Swapping keeps one holder for each stream reference: moving session_ into a fresh Session leaves
// session_ with null streams and no threads. The destructor releases no stream, so a session has
// to go through Finish before it is dropped.
DataManager::Session& DataManager::Session::operator=(Session&& other) noexcept {
  std::swap(send_stream, other.send_stream);
  std::swap(receive_stream, other.receive_stream);
  std::swap(sender, other.sender);
  std::swap(receiver, other.receiver);
  std::swap(service, other.service);
  return *this;
}

DataManager::Session::~Session() = default;

bool DataManager::Session::RunsOnCurrentThread() const {
  return (sender && sender->IsCurrent()) || (receiver && receiver->IsCurrent());
}

DataManager::DataManager() = default;

DataManager::~DataManager() {
  RemoveChannels(nullptr);
  FinishRetired();
}

// A session's channels are only ever ended by RemoveChannels, so Init
// leaves a running session alone.
bool DataManager::Init() {
  talk_base::CritScope scope(&senders_lock_);
  next_handle_ = 1;
  return true;
}

bool DataManager::AddChannels(QVStreamHub* hub) {
  // Comes before channels_lock_ is taken, because it may join threads whose handlers are waiting
  // for that lock.
  FinishRetired();
  if (hub == nullptr) return false;
  talk_base::CritScope scope(&channels_lock_);
  if (channels_added_) {
    LOG_TAG(LS_ERROR, "AddChannels") << "the data channels of a session are in use";
    return false;
  }
  // Left from an earlier attempt that found no receive stream.
  ReleaseStream(&session_.send_stream);
  ReleaseStream(&session_.receive_stream);

  // The session keeps the references the hub hands out.
  QVStream* send_stream = hub->GetStream(QVStreamType_DataSend).release();
  if (send_stream == nullptr) return false;
  session_.send_stream = send_stream;
  QVStream* receive_stream = hub->GetStream(QVStreamType_DataReceive).release();
  // The send stream stays in session_ with channels_added_ still false, so a later AddChannels may
  // try again and releases it first.
  if (receive_stream == nullptr) return false;
  session_.receive_stream = receive_stream;

  // The lock is held until the service is set, so a receiver that fails at once waits in
  // ReportToListeners until the session is complete.
  StartThreads(&session_);
  channels_added_ = true;
  session_.service.reset(new DataServiceImp(this));
  return true;
}

void DataManager::StartThreads(Session* session) {
  session->receiver.reset(new DataReceiver(this, session->receive_stream));
  session->receiver->SignalDone.connect(this, &DataManager::OnThreadDone);
  session->receiver->Start();
  session->sender.reset(new DataSender(session->send_stream));
  session->sender->SignalDone.connect(this, &DataManager::OnThreadDone);
  session->sender->Start();
}

void DataManager::RemoveChannels(QVStreamHub* /*hub*/) {
  Session ending;
  {
    talk_base::CritScope scope(&channels_lock_);
    // From here on Send and GetDataService find no session, while the threads go on using the
    // streams now held by `ending`.
    ending = std::move(session_);
    channels_added_ = false;
  }
  SignalStop(&ending);
  // Pointers that GetDataService returned for this session end here. The receiver does not reach
  // the service any more, since ReportToListeners looks only at session_.
  ending.service.reset();
  if (ending.RunsOnCurrentThread()) {
    // A thread cannot join itself: it ends once its handler returns.
    talk_base::CritScope scope(&channels_lock_);
    retired_.push_back(std::move(ending));
    return;
  }
  Finish(&ending);
  FinishRetired();
}

// The flags first, so that neither thread takes the closed streams for a
// failure to report; then the streams, which wakes their blocked reads and
// writes.
void DataManager::SignalStop(Session* session) {
  if (session->sender) session->sender->RequestStop();
  if (session->receiver) session->receiver->RequestStop();
  if (session->send_stream != nullptr) session->send_stream->Close();
  if (session->receive_stream != nullptr) session->receive_stream->Close();
}

// Joins before it releases, because both threads use the streams until they end. It must run on
// neither of the session's threads and without channels_lock_, which a handler still running may
// need in order to return. A session that never started threads just gives back its streams.
void DataManager::Finish(Session* session) {
  if (session->sender) {
    session->sender->Stop();
    session->sender.reset();
    LOG_TAG(LS_INFO, "RemoveChannels") << "Data Sender stopped!";
  }
  if (session->receiver) {
    session->receiver->Stop();
    session->receiver.reset();
    LOG_TAG(LS_INFO, "RemoveChannels") << "Data Receiver stopped!";
  }
  session->service.reset();
  ReleaseStream(&session->send_stream);
  ReleaseStream(&session->receive_stream);
}

void DataManager::FinishRetired() {
  std::vector<Session> joinable;
  {
    talk_base::CritScope scope(&channels_lock_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      // Called from a retired session's own handler, this leaves that session in the list for a
      // later call from elsewhere.
      if (it->RunsOnCurrentThread()) {
        ++it;
      } else {
        joinable.push_back(std::move(*it));
        it = retired_.erase(it);
      }
    }
  }
  for (Session& session : joinable) Finish(&session);
}

void DataManager::ReleaseStream(QVStream** stream) {
  if (*stream != nullptr) (*stream)->Release();
  *stream = nullptr;
}

DataService* DataManager::GetDataService(QVStreamHub* /*hub*/) {
  talk_base::CritScope scope(&channels_lock_);
  return session_.service.get();
}

int DataManager::RegisterSender(QVDataHandler* handler) {
  talk_base::CritScope scope(&senders_lock_);
  // A handle the header's ticket field cannot carry would reach nobody.
  if (next_handle_ > DataMsgHeader::kMaxTicket) {
    LOG_TAG(LS_ERROR, "RegisterSender") << "no sender handle left";
    return -1;
  }
  const int handle = next_handle_++;
  senders_[handle] = handler;
  return handle;
}

void DataManager::UnregisterSender(int handle) {
  talk_base::CritScope scope(&senders_lock_);
  senders_.erase(handle);
}

// Returns what Queue returns, or -1 for an unknown handle, a bad size or no session. A size of
// 65535 still fits the header, while 65536 would be written as 0. A null `data` passes only with
// size 0.
int DataManager::Send(int handle, const void* data, int size) {
  // The header's 16-bit length would carry a wrong length and put the
  // receiver out of step.
  if (size < 0 || size > DataMsgHeader::kMaxPayloadBytes || (data == nullptr && size > 0)) {
    return -1;
  }
  QVDataHandler* completion = nullptr;
  {
    talk_base::CritScope scope(&senders_lock_);
    const auto it = senders_.find(handle);
    if (it == senders_.end()) return -1;
    completion = it->second;
  }
  // Held across Queue, so that RemoveChannels cannot take the sender away and destroy it during
  // the call.
  talk_base::CritScope scope(&channels_lock_);
  if (!channels_added_ || !session_.sender) return -1;
  return session_.sender->Queue(handle, data, size, completion);
}

bool DataManager::RegisterTicket(int ticket, QVDataHandler* handler) {
  talk_base::CritScope scope(&tickets_lock_);
  // The first registration wins; the ticket has to be unregistered before another handler can take
  // it.
  if (tickets_.count(ticket) != 0) {
    LOG_TAG(LS_ERROR, "RegisterTicket") << "Data Manager - ticket has been used";
    return false;
  }
  tickets_[ticket] = handler;
  return true;
}

void DataManager::UnregisterTicket(int ticket) {
  talk_base::CritScope scope(&tickets_lock_);
  tickets_.erase(ticket);
}

bool DataManager::CanSendData() {
  talk_base::CritScope scope(&channels_lock_);
  return session_.send_stream != nullptr;
}

bool DataManager::CanReceiveData() {
  talk_base::CritScope scope(&channels_lock_);
  return session_.receive_stream != nullptr;
}

void DataManager::DeliverToTicket(int ticket, int event, void* data, int size, int status) {
  QVDataHandler* handler = nullptr;
  {
    talk_base::CritScope scope(&tickets_lock_);
    const auto it = tickets_.find(ticket);
    if (it != tickets_.end()) handler = it->second;
  }
  if (handler == nullptr) {
    // The buffer came from malloc in the receiver. Error events carry null, which free ignores.
    std::free(data);
    return;
  }
  // Nothing here frees the buffer after this call: it now belongs to the handler.
  handler->OnData(ticket, event, data, size, status);
}

void DataManager::ReportToListeners(DataReceiver* receiver, int status) {
  std::vector<QVDataHandler*> listeners;
  {
    talk_base::CritScope scope(&channels_lock_);
    // A receiver whose session was removed, or replaced from one of its own handlers, must not
    // report to the listeners of the new session.
    if (session_.receiver.get() != receiver || !session_.service) return;
    listeners = session_.service->Listeners();
  }
  for (QVDataHandler* listener : listeners) {
    listener->OnData(0, QVDataHandler::kError, nullptr, 0, status);
  }
}

// Only logs. The session stays in place, and AddChannels keeps refusing, until RemoveChannels is
// called.
void DataManager::OnThreadDone(void* /*thread*/) {
  LOG_TAG(LS_ERROR, "OnThreadDone") << "Data Manager error and exiting!!!";
}
