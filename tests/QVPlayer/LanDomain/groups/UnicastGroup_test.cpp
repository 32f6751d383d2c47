// A unicast group's members and common record, and how the LAN domain makes
// groups. No network is used here.
#include "QVPlayer/LanDomain/QVLanUnicastGroup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QVPlayer/LanDomain/QVLanDomain.h"

namespace {

// Checks which records a unicast group admits, what its common record keeps and what an empty
// group returns. Receiver builds a record meant to be admitted for the given domain, and the tests
// spoil single fields of it, so a refusal points to one cause. Each test declares its domain
// before the group, so the group is destroyed first.
BelongingsRecord Receiver(QVLiveDomain* domain, const std::string& address) {
  BelongingsRecord record;
  record.m_bValid = true;
  record.m_Address = address;
  record.m_Port = 6618;
  record.DomainHandle = domain;
  return record;
}

TEST(LanUnicastGroup, DomainMakesGroupsOfItsUnicastKindOnly) {
  QVLanDomain domain;
  std::unique_ptr<QVLiveDomainGroup> group(domain.NewGroup("QV_LanDomain_Group_Unicast"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetLiveDomain(), &domain);
  EXPECT_TRUE(group->Init());
  unsigned opened = 7;
  EXPECT_EQ(group->OpenHostChannels(QVStreamType_Control, &opened), nullptr);
  EXPECT_EQ(domain.NewGroup("QV_LanDomain_Group_Multicast"), nullptr);
  EXPECT_EQ(domain.NewGroup(""), nullptr);
}

TEST(LanUnicastGroup, AddMemberTakesValidRecordsOfItsDomainOncePerAddress) {
  QVLanDomain domain;
  QVLanDomain other_domain;
  QVLanUnicastGroup group(&domain);
  BelongingsRecord first = Receiver(&domain, "192.0.2.2");
  ASSERT_TRUE(group.AddMember(first));

  // Differs from the first record only in its name, so a refusal shows that the address alone
  // decides what counts as a duplicate.
  BelongingsRecord same_address = Receiver(&domain, "192.0.2.2");
  same_address.m_Name = "another name";
  // This record and the next two have addresses not yet in the group, so the duplicate rule cannot
  // be what refuses them.
  BelongingsRecord foreign = Receiver(&other_domain, "192.0.2.3");
  BelongingsRecord invalid = Receiver(&domain, "192.0.2.4");
  invalid.m_bValid = false;
  BelongingsRecord no_domain = Receiver(nullptr, "192.0.2.5");
  struct Case {
    const char* name;
    BelongingsRecord* record;
  };
  for (const Case& c : {Case{"same address", &same_address}, Case{"other domain", &foreign},
                        Case{"not valid", &invalid}, Case{"no domain", &no_domain}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(group.AddMember(*c.record));
  }

  group.RemoveMember(same_address);  // by address
  EXPECT_TRUE(group.AddMember(same_address));
  BelongingsRecord nobody = Receiver(&domain, "192.0.2.99");
  group.RemoveMember(nobody);  // not a member: nothing happens
  EXPECT_FALSE(group.AddMember(first));
}

TEST(LanUnicastGroup, CommonRecordTakesOnlyANonZeroWantedFeature) {
  QVLanDomain domain;
  QVLanUnicastGroup group(&domain);
  BelongingsRecord common;
  ASSERT_TRUE(group.GetCommonProperties(common));
  EXPECT_TRUE(common.m_bValid);
  EXPECT_EQ(common.m_FeatureOptions, 511u);
  EXPECT_EQ(common.m_WantedFeature, 0u);

  BelongingsRecord wish = Receiver(&domain, "192.0.2.2");
  wish.m_WantedFeature = 4;
  wish.m_FeatureOptions = 3;
  wish.m_Name = "not taken";
  EXPECT_TRUE(group.SetCommonProperties(wish));
  BelongingsRecord none;
  // Zero is accepted but changes nothing: the 4 set before is still read back below.
  none.m_WantedFeature = 0;
  EXPECT_TRUE(group.SetCommonProperties(none));

  ASSERT_TRUE(group.GetCommonProperties(common));
  EXPECT_EQ(common.m_WantedFeature, 4u);
  EXPECT_EQ(common.m_FeatureOptions, 511u);
  EXPECT_EQ(common.m_Name, "");
  EXPECT_EQ(common.m_Address, "");
}

TEST(LanUnicastGroup, NoMembersNoChannels) {
  QVLanDomain domain;
  QVLanUnicastGroup group(&domain);
  EXPECT_EQ(group.GetPeerAuthChannel(), nullptr);
  // Starts non-zero so that the 0 below proves the call writes the count even when it returns
  // null.
  unsigned opened = 7;
  EXPECT_EQ(group.SetupChannels(QVStreamType_Control, &opened), nullptr);
  EXPECT_EQ(opened, 0u);
}

}  // namespace
