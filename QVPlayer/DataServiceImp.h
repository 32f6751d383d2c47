#ifndef QVPLAYER_DATASERVICEIMP_H_
#define QVPLAYER_DATASERVICEIMP_H_

#include <vector>

#include "QVPlayer/DataService.h"
#include "base/CriticalSection.h"

class DataManager;

// The data service of one session: the manager's operations, and the
// listeners that hear of failures of the session's receive stream.
class DataServiceImp final : public DataService {
 public:
  explicit DataServiceImp(DataManager* manager);
  ~DataServiceImp();
  DataServiceImp(const DataServiceImp&) = delete;
  DataServiceImp& operator=(const DataServiceImp&) = delete;

  int RegisterSender(QVDataHandler* handler) override;
  void UnregisterSender(int handle) override;
  int Send(int handle, const void* data, int size) override;
  bool RegisterTicket(int ticket, QVDataHandler* handler) override;
  void UnregisterTicket(int ticket) override;
  bool AddListener(QVDataHandler* listener) override;
  void RemoveListener(QVDataHandler* listener) override;
  bool CanSendData() override;
  bool CanReceiveData() override;

  // A copy, so that a listener may add or remove listeners while it is told.
  std::vector<QVDataHandler*> Listeners() const;

 private:
  DataManager* const manager_;
  // Listeners are added on features' threads and read on the receiver's.
  mutable talk_base::CriticalSection listeners_lock_;  // guards listeners_
  std::vector<QVDataHandler*> listeners_;              // not owned
};

#endif  // QVPLAYER_DATASERVICEIMP_H_
