#ifndef QVPLAYER_JINGLEDOMAIN_JINGLESTREAMHUBFACTORY_H_
#define QVPLAYER_JINGLEDOMAIN_JINGLESTREAMHUBFACTORY_H_

#include <atomic>
#include <string>

#include "common/FacilityFactory.h"

class QVLiveDomain;

namespace qvjingle {

// Makes Jingle stream hubs by their facility name, "StreamHub_Jingle". One
// static instance registers itself before main runs and unregisters at
// exit; the internet domain gives it itself as the hubs' owner.
//
// Threads: Create on the caller's thread (the media session's); the domain
// is set and read on any thread.
class JingleStreamHubFactory : public FacilityFactory {
 public:
  static constexpr const char* kFacilityName = "StreamHub_Jingle";

  JingleStreamHubFactory();
  ~JingleStreamHubFactory() override;
  JingleStreamHubFactory(const JingleStreamHubFactory&) = delete;
  JingleStreamHubFactory& operator=(const JingleStreamHubFactory&) = delete;

  // The registered instance.
  static JingleStreamHubFactory* Instance();

  // A new QVJingleStreamHub (as a QVStreamHub*) owned by the domain, not a
  // sender, for "StreamHub_Jingle"; else null.
  void* Create(const std::string& name) override;

  void set_domain(QVLiveDomain* domain) { domain_.store(domain); }
  // A domain that goes away stops being the owner of new hubs.
  void forget_domain(QVLiveDomain* domain) { domain_.compare_exchange_strong(domain, nullptr); }
  QVLiveDomain* domain() const { return domain_.load(); }

 private:
  std::atomic<QVLiveDomain*> domain_{nullptr};
  bool registered_ = false;
};

}  // namespace qvjingle

#endif  // QVPLAYER_JINGLEDOMAIN_JINGLESTREAMHUBFACTORY_H_
