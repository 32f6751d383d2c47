#ifndef QVPLAYER_JINGLEDOMAIN_JINGLEDOMAINFACTORY_H_
#define QVPLAYER_JINGLEDOMAIN_JINGLEDOMAINFACTORY_H_

#include <string>

#include "common/FacilityFactory.h"

// Makes the internet domain by its facility name, "LiveDomain_Jingle". One
// static instance registers itself before main runs and unregisters at exit.
// Create runs on the caller's thread (the player's, at domain login).
class JingleDomainFactory : public FacilityFactory {
 public:
  JingleDomainFactory();
  ~JingleDomainFactory() override;
  JingleDomainFactory(const JingleDomainFactory&) = delete;
  JingleDomainFactory& operator=(const JingleDomainFactory&) = delete;

  // A new QVJingleDomain (as a QVLiveDomain*) for "LiveDomain_Jingle", else null.
  void* Create(const std::string& name) override;

 private:
  bool registered_ = false;  // only the factory that got the name gives it back
};

#endif  // QVPLAYER_JINGLEDOMAIN_JINGLEDOMAINFACTORY_H_
