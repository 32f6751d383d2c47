#ifndef QVPLAYER_DATAMANAGER_H_
#define QVPLAYER_DATAMANAGER_H_

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/CriticalSection.h"
#include "base/sigslot.h"

class DataReceiver;
class DataSender;
class DataService;
class DataServiceImp;
class QVDataHandler;
class QVStream;
class QVStreamHub;

// Carries opaque byte packets on a session's data streams: the hub's data
// send stream (type 64) and data receive stream (type 32). A sender
// registers for a handle, which every packet it sends carries in its header;
// the receiving side hands each packet to whoever registered that number as
// a ticket. Handles and tickets belong to the manager and outlive sessions.
//
// A session has one sender thread and one receiver thread. Handlers run on
// them, outside every lock of the manager, and may call any operation,
// RemoveChannels included: the threads of a session removed from one of its
// own handlers are joined later (at the next AddChannels or RemoveChannels
// from elsewhere, or when the manager ends). The manager itself must not be
// destroyed from a handler.
class DataManager : public sigslot::has_slots<> {
 public:
  DataManager();
  DataManager(const DataManager&) = delete;
  DataManager& operator=(const DataManager&) = delete;
  ~DataManager() override;

  // Starts handles at 1; true.
  bool Init();

  // Borrows the hub's data streams, taking a reference on each, and starts
  // the session's receiver and sender. False for a null hub, when either
  // stream is missing (a send stream found first stays set) or when a
  // session is already running.
  bool AddChannels(QVStreamHub* hub);
  // Closes both streams, which ends the threads' blocking reads and writes,
  // then joins and destroys the threads and the service and gives the
  // streams back.
  void RemoveChannels(QVStreamHub* hub);
  // The current session's service; null outside a session.
  DataService* GetDataService(QVStreamHub* hub);

  // See DataService.
  int RegisterSender(QVDataHandler* handler);
  void UnregisterSender(int handle);
  int Send(int handle, const void* data, int size);
  bool RegisterTicket(int ticket, QVDataHandler* handler);
  void UnregisterTicket(int ticket);
  bool CanSendData();
  bool CanReceiveData();

  // Called by a session's receiver on its thread. An event for a ticket
  // nobody registered is dropped, a received buffer freed.
  void DeliverToTicket(int ticket, int event, void* data, int size, int status);
  // Tells the listeners of `receiver`'s session, when it is still the
  // current one, that its stream failed.
  void ReportToListeners(DataReceiver* receiver, int status);

 private:
  // What one session holds; the threads use the streams until joined.
  struct Session {
    QVStream* send_stream = nullptr;     // one reference held
    QVStream* receive_stream = nullptr;  // one reference held
    std::unique_ptr<DataSender> sender;
    std::unique_ptr<DataReceiver> receiver;
    std::unique_ptr<DataServiceImp> service;

    Session();
    Session(Session&& other) noexcept;
    Session& operator=(Session&& other) noexcept;
    ~Session();
    bool RunsOnCurrentThread() const;
  };

  void OnThreadDone(void* thread);
  void StartThreads(Session* session);
  static void SignalStop(Session* session);
  static void Finish(Session* session);
  void FinishRetired();
  static void ReleaseStream(QVStream** stream);

  // Ticket handlers, looked up on the receiver's thread.
  talk_base::CriticalSection tickets_lock_;  // guards tickets_
  std::map<int, QVDataHandler*> tickets_;    // not owned

  // Completion handlers, looked up by every Send.
  talk_base::CriticalSection senders_lock_;  // guards senders_ and next_handle_
  std::unordered_map<int, QVDataHandler*> senders_;  // not owned; may be null
  int next_handle_ = 1;

  // The current session and the ended ones still to be joined.
  talk_base::CriticalSection channels_lock_;  // guards channels_added_, session_, retired_
  bool channels_added_ = false;
  Session session_;
  std::vector<Session> retired_;
};

#endif  // QVPLAYER_DATAMANAGER_H_
