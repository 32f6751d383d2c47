/*
 * Checks that the process-wide configuration reports three default ports, both through its getters
 * and through its option map, and that values posted as notifications reach those getters. The
 * fixture's post helper serves the cases as well as the teardown that restores the defaults.
 */
#include "QVPlayer/LanDomain/QVLanDomainConfiguration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/NotificationManager.h"

namespace {

class LanStreamPortsTest : public ::testing::Test {
 protected:
  // The option set is process-wide: put back what a case changed.
  void TearDown() override {
    Post(QVLanDomainConfiguration::kVideoPortKey, QVObj(int32_t{6619}));
    Post(QVLanDomainConfiguration::kAudioPortKey, QVObj(int32_t{6620}));
    Post(QVLanDomainConfiguration::kReceptionPortKey, QVObj(int32_t{6618}));
  }
  static void Post(const std::string& key, const QVObj& value) {
    QVObjMap data;
    // The port travels under "VALUE", while the notification key alone selects which option
    // changes.
    data["VALUE"] = value;
    NotificationManager::Instance()->PostNotification(key, data);
  }
  QVLanDomainConfiguration* config_ = QVLanDomainConfiguration::Instance();
};

TEST_F(LanStreamPortsTest, DefaultsAreTheWellKnownPortsUnderTheirKeys) {
  const QVObjMap options = config_->GetOptions();
  // The exact size makes an added option fail here until this case covers it.
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options.at("QV_LanDomain_Config_Receiption_Port").GetInt(), 6618);
  EXPECT_EQ(options.at("QV_LanDomain_Config_Video_Port").GetInt(), 6619);
  EXPECT_EQ(options.at("QV_LanDomain_Config_Audio_Port").GetInt(), 6620);
  EXPECT_EQ(config_->ReceptionPort(), 6618);
  EXPECT_EQ(config_->VideoPort(), 6619);
  EXPECT_EQ(config_->AudioPort(), 6620);
}

TEST_F(LanStreamPortsTest, PostedPortsReplaceTheDefaultsAndOtherKindsFallBack) {
  Post("QV_LanDomain_Config_Audio_Port", QVObj(int32_t{7000}));
  // A string is the wrong kind even when it holds digits, so "6999" yields the default port, not
  // 6999.
  Post("QV_LanDomain_Config_Video_Port", QVObj("6999"));
  EXPECT_EQ(config_->AudioPort(), 7000);
  EXPECT_EQ(config_->VideoPort(), QVLanDomainConfiguration::kDefaultVideoPort);
  EXPECT_EQ(config_->ReceptionPort(), 6618);
}

}  // namespace
