#ifndef QVPLAYER_QVLIVEDOMAINGROUP_H_
#define QVPLAYER_QVLIVEDOMAINGROUP_H_

#include "base/sigslot.h"

namespace buzz {
class XmlElement;
}

class BelongingsRecord;
class QVLiveDomain;
class QVStream;
class QVStreamHub;

// A set of peers of one domain that receive the same streams. Owned by
// whoever created it (QVLiveDomain::NewGroup).
class QVLiveDomainGroup {
 public:
  explicit QVLiveDomainGroup(QVLiveDomain* domain) : domain_(domain) {}
  QVLiveDomainGroup(const QVLiveDomainGroup&) = delete;
  QVLiveDomainGroup& operator=(const QVLiveDomainGroup&) = delete;
  virtual ~QVLiveDomainGroup();

  virtual bool Init() = 0;
  // No implementation sets the status or the mode; both stay 0.
  virtual int GetStatus() const;
  virtual int GetMode() const;
  virtual QVLiveDomain* GetLiveDomain() const;
  // One stream that carries the authentication exchange to every member.
  virtual QVStream* GetPeerAuthChannel() = 0;
  // As QVLiveDomain::SetupChannels, for every member.
  virtual QVStreamHub* SetupChannels(unsigned mask, unsigned* opened) = 0;
  virtual QVStreamHub* OpenHostChannels(unsigned mask, unsigned* opened) = 0;
  virtual void ReleaseStreamHub(QVStreamHub* hub) = 0;
  // Null here.
  virtual buzz::XmlElement* GetChannelInfo();
  virtual bool AddMember(BelongingsRecord& peer) = 0;
  virtual void RemoveMember(BelongingsRecord& peer) = 0;
  // The record that describes the group as a whole (its wanted feature).
  virtual bool GetCommonProperties(BelongingsRecord& out) = 0;
  virtual bool SetCommonProperties(BelongingsRecord& in) = 0;

  // (domain, status code), as QVLiveDomain::SignalStatus.
  sigslot::signal<QVLiveDomain*, int> SignalStatus;

 protected:
  int status_ = 0;
  int mode_ = 0;

 private:
  QVLiveDomain* const domain_;  // not owned
};

#endif  // QVPLAYER_QVLIVEDOMAINGROUP_H_
