/*
 * Supplies a group's defaults: plain reads of its fields, and no channel element to contribute.
 */
#include "QVPlayer/QVLiveDomainGroup.h"

QVLiveDomainGroup::~QVLiveDomainGroup() = default;

int QVLiveDomainGroup::GetStatus() const { return status_; }

int QVLiveDomainGroup::GetMode() const { return mode_; }

QVLiveDomain* QVLiveDomainGroup::GetLiveDomain() const { return domain_; }

buzz::XmlElement* QVLiveDomainGroup::GetChannelInfo() { return nullptr; }
