/*
 * Unwraps each peer to its record, hands that to the wrapped group and returns the group's own
 * answer.
 */
#include "app/bridges/QVLiveDomainGroupApple.h"

#include "QVPlayer/QVLiveDomainGroup.h"
#include "app/bridges/BelongingsRecordApple.h"

// The delete sits here because the header only declares the group's class, and deleting needs the
// full type.
QVLiveDomainGroupApple::~QVLiveDomainGroupApple() { delete group_; }

bool QVLiveDomainGroupApple::AddMember(BelongingsRecordApple& peer) {
  return group_->AddMember(peer.GetBelongingsRecord());
}

void QVLiveDomainGroupApple::RemoveMember(BelongingsRecordApple& peer) {
  group_->RemoveMember(peer.GetBelongingsRecord());
}

bool QVLiveDomainGroupApple::GetCommonProperties(BelongingsRecordApple& out) {
  return group_->GetCommonProperties(out.GetBelongingsRecord());
}

bool QVLiveDomainGroupApple::SetCommonProperties(BelongingsRecordApple& in) {
  return group_->SetCommonProperties(in.GetBelongingsRecord());
}
