#ifndef TESTS_SUPPORT_FAKESESSIONTRANSPORT_H_
#define TESTS_SUPPORT_FAKESESSIONTRANSPORT_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QVPlayer/JingleDomain/session/SessionTransport.h"

namespace qvtest {

// A transport channel that goes nowhere: for tests of the session
// stanzas, which need the channel's existence, not its packets.
class DeadTransportChannel : public cricket::TransportChannel {
 public:
  using cricket::TransportChannel::TransportChannel;
  int SendPacket(const char*, size_t) override { return -1; }
  int SetOption(int, int) override { return 0; }
  int GetError() override { return 0; }
};

// A session transport without ICE: the test says what local credentials
// and candidates it reports (EmitLocal), and reads what the peer's
// stanzas brought (remote()).
class FakeSessionTransport : public cricket::SessionTransport {
 public:
  explicit FakeSessionTransport(bool controlling) : controlling_(controlling) {}

  cricket::TransportChannel* CreateChannel(const std::string& content,
                                           const std::string& channel) override {
    auto& slot = channels_[{content, channel}];
    if (!slot) slot = std::make_unique<DeadTransportChannel>(content, channel);
    return slot.get();
  }
  cricket::TransportChannel* GetChannel(const std::string& content,
                                        const std::string& channel) override {
    auto it = channels_.find({content, channel});
    return it == channels_.end() ? nullptr : it->second.get();
  }
  void DestroyChannel(const std::string& content, const std::string& channel) override {
    channels_.erase({content, channel});
  }
  void AddRemoteTransport(const std::string& content,
                          const cricket::IceTransportInfo& info) override {
    remote_.emplace_back(content, info);
  }

  void EmitLocal(const std::string& content, const cricket::IceTransportInfo& info) {
    SignalLocalTransport(content, info);
  }
  bool controlling() const { return controlling_; }
  const std::vector<std::pair<std::string, cricket::IceTransportInfo>>& remote() const {
    return remote_;
  }

 private:
  const bool controlling_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<cricket::TransportChannel>> channels_;
  std::vector<std::pair<std::string, cricket::IceTransportInfo>> remote_;
};

}  // namespace qvtest

#endif  // TESTS_SUPPORT_FAKESESSIONTRANSPORT_H_
