#ifndef QVPLAYER_QVBROKER_H_
#define QVPLAYER_QVBROKER_H_

#include <list>

#include "base/CriticalSection.h"
#include "base/sigslot.h"

class QVLiveDomain;

// Authenticates sessions between this system and a peer. This is its host
// service: the domains whose peer receptions feed it, started and stopped
// together. The authentication exchange builds on it.
class QVBroker : public sigslot::has_slots<> {
 public:
  QVBroker() = default;
  QVBroker(const QVBroker&) = delete;
  QVBroker& operator=(const QVBroker&) = delete;
  // Stops the host service when it runs.
  ~QVBroker() override;

  bool Init();
  // Keeps the domain (once); its reception starts at once while the host
  // service runs.
  void AddDomain(QVLiveDomain* domain);
  // Stops the domain's reception when the service runs and forgets the
  // domain; unknown domains are ignored.
  void RemoveDomain(QVLiveDomain* domain);
  // Starts every kept domain's reception, in the order added.
  void Start();
  // Only while running: stops every kept domain's reception.
  void Stop();
  bool IsRunning() const;

 private:
  static void StartReception(QVLiveDomain* domain);
  static void StopReception(QVLiveDomain* domain);

  // Guards domains_ and running_; held while receptions start and stop so the
  // flag and the receptions agree.
  mutable talk_base::CriticalSection lock_;
  std::list<QVLiveDomain*> domains_;  // not owned; in the order added
  bool running_ = false;
};

#endif  // QVPLAYER_QVBROKER_H_
