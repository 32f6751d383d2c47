/*
 * Checks how a domain keeps and reports its login status, and what its base methods return. Report
 * drives a fake domain through the states, while a recorder connected to SignalStatus notes what
 * each emission carried and what was stored then.
 */
#include "QVPlayer/QVLiveDomain.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/QVPlayer/FakeLiveDomain.h"

namespace {

class StatusRecorder : public sigslot::has_slots<> {
 public:
  void OnStatus(QVLiveDomain* domain, int status) {
    seen.emplace_back(domain, status);
    // A slot sees the status already stored.
    stored_when_emitted.push_back(domain->GetStatus());
  }
  std::vector<std::pair<QVLiveDomain*, int>> seen;
  std::vector<int> stored_when_emitted;
};

TEST(QVLiveDomainTest, ReportedStatusIsStoredThenEmitted) {
  FakeLiveDomain domain;
  StatusRecorder recorder;
  domain.SignalStatus.connect(&recorder, &StatusRecorder::OnStatus);
  EXPECT_EQ(QVDomainStatus_LoggedOut, domain.GetStatus());
  EXPECT_EQ(0, domain.IsLogined());

  domain.Report(QVDomainStatus_LoggingIn);
  EXPECT_EQ(0, domain.IsLogined());
  domain.Report(QVDomainStatus_LoggedIn);
  EXPECT_EQ(QVDomainStatus_LoggedIn, domain.GetStatus());
  // Only the logged-in state counts as logined, not the steps towards it or away from it.
  EXPECT_EQ(1, domain.IsLogined());
  domain.Report(QVDomainStatus_LoggingOut);
  EXPECT_EQ(0, domain.IsLogined());

  // Plain numbers fix the values of the states as well as their order.
  const std::vector<std::pair<QVLiveDomain*, int>> expected = {
      {&domain, 2}, {&domain, 1}, {&domain, 3}};
  EXPECT_EQ(expected, recorder.seen);
  EXPECT_EQ((std::vector<int>{2, 1, 3}), recorder.stored_when_emitted);
}

TEST(QVLiveDomainTest, BaseBodies) {
  FakeLiveDomain domain;
  EXPECT_EQ(nullptr, domain.GetChannelInfo());
  EXPECT_EQ(0, domain.GetPeerReception()->GetState());
  // The tracer and the reception both point back to the domain that returned them.
  EXPECT_EQ(&domain, domain.GetPeerTracer()->GetDomain());
  EXPECT_EQ(&domain, domain.GetPeerReception()->GetDomain());
}

}  // namespace
