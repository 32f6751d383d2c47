#ifndef QVPLAYER_DATASERVICE_H_
#define QVPLAYER_DATASERVICE_H_

class QVDataHandler;

// The data service of the current session as a feature receives it, under
// the service name kServiceName. It belongs to the DataManager and ends when
// the session's channels are removed.
class DataService {
 public:
  static constexpr char kServiceName[] = "PlayerService_DataService";

  // A new sender handle (counting up from 1, never reused) whose packets
  // report their completion to `handler`; -1 when no handle is left that the
  // header's ticket field can carry.
  virtual int RegisterSender(QVDataHandler* handler) = 0;
  virtual void UnregisterSender(int handle) = 0;
  // Copies and queues the packet and returns `size` at once; 0 for a size of
  // 0 (nothing is sent, no event follows); -1 without channels, for an
  // unknown handle, a size the header cannot carry, or once the session's
  // sender has stopped after a failure.
  virtual int Send(int handle, const void* data, int size) = 0;
  // False, logged, when the ticket already has a handler.
  virtual bool RegisterTicket(int ticket, QVDataHandler* handler) = 0;
  virtual void UnregisterTicket(int ticket) = 0;
  // Listeners hear of failures of the whole receive stream. False when
  // already listening.
  virtual bool AddListener(QVDataHandler* listener) = 0;
  virtual void RemoveListener(QVDataHandler* listener) = 0;
  virtual bool CanSendData() = 0;
  virtual bool CanReceiveData() = 0;

 protected:
  // Not deleted through this interface: the manager owns the service.
  ~DataService() = default;
};

#endif  // QVPLAYER_DATASERVICE_H_
