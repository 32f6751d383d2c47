#ifndef TESTS_SUPPORT_LINKEDTRANSPORTCHANNELS_H_
#define TESTS_SUPPORT_LINKEDTRANSPORTCHANNELS_H_

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "QVPlayer/JingleDomain/session/TransportChannel.h"
#include "base/MessageData.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "tests/support/FakeBaseSession.h"

namespace qvtest {

// Two in-memory transport channel ends for each (content, channel name), one
// made by each side's session: what one end sends reaches the other as a
// message on the worker thread, as a datagram would. A seeded generator
// drops some packets and holds some back a few milliseconds, so later ones
// overtake them. Both ends become writable when the second of them is made
// and not writable when either is destroyed.
//
// Threads: everything happens on the worker thread (the sessions make and
// destroy the ends there). Outlives the sessions that use it.
struct LinkImpairment {
  double loss = 0.0;     // share of packets dropped
  double reorder = 0.0;  // share of packets held back
  int max_hold_ms = 20;  // how long at most
};

class LinkedTransportChannels {
 public:
  using Impairment = LinkImpairment;

  LinkedTransportChannels(talk_base::Thread* worker, uint32_t seed, Impairment impairment = {})
      : worker_(worker), random_(seed), impairment_(impairment) {}
  LinkedTransportChannels(const LinkedTransportChannels&) = delete;
  LinkedTransportChannels& operator=(const LinkedTransportChannels&) = delete;

  // The maker for side 0's or side 1's FakeBaseSession.
  FakeBaseSession::ChannelMaker MakerFor(int side) {
    return [this, side](const std::string& content, const std::string& name) {
      return std::unique_ptr<cricket::TransportChannel>(new End(this, side, content, name));
    };
  }

  // Before any end is made: an extra hold in milliseconds for each packet,
  // chosen by the test from the packet's bytes.
  void set_hold(std::function<int(const std::string& packet)> hold) { hold_ = std::move(hold); }

  // From now on no packet is lost (any thread). A reliable stream's end
  // travels as one reset that nothing sends again, as on a real network; a
  // test that checks how the far side takes that end heals the link first,
  // so that it sees the end and not the loss of its one packet.
  void Heal() { healed_.store(true); }

  // Counts, readable on any thread.
  uint64_t sent() const { return sent_.load(); }
  uint64_t dropped() const { return dropped_.load(); }

 private:
  using Key = std::pair<std::string, std::string>;

  class End : public cricket::TransportChannel, public talk_base::MessageHandler {
   public:
    End(LinkedTransportChannels* link, int side, const std::string& content,
        const std::string& name)
        : TransportChannel(content, name), link_(link), side_(side) {
      link_->Register(this);
    }
    ~End() override { link_->Unregister(this); }

    int SendPacket(const char* data, size_t length) override {
      if (!writable() || peer_ == nullptr) {
        error_ = EWOULDBLOCK;
        return -1;
      }
      link_->Carry(peer_, std::string(data, length));
      return static_cast<int>(length);
    }
    int SetOption(int /*option*/, int /*value*/) override { return 0; }
    int GetError() override { return error_; }

    void OnMessage(talk_base::Message* msg) override {
      auto* packet = static_cast<talk_base::TypedMessageData<std::string>*>(msg->pdata);
      SignalReadPacket(this, packet->data().data(), packet->data().size());
      delete packet;
    }

    void Link(End* peer) {
      peer_ = peer;
      set_writable(peer != nullptr);
    }
    int side() const { return side_; }
    Key key() const { return {content_name(), name()}; }

   private:
    LinkedTransportChannels* const link_;
    const int side_;
    End* peer_ = nullptr;
    int error_ = 0;
  };

  void Register(End* end) {
    ends_[end->side()][end->key()] = end;
    auto other = ends_[1 - end->side()].find(end->key());
    if (other == ends_[1 - end->side()].end()) return;
    end->Link(other->second);
    other->second->Link(end);
  }

  void Unregister(End* end) {
    ends_[end->side()].erase(end->key());
    auto other = ends_[1 - end->side()].find(end->key());
    if (other != ends_[1 - end->side()].end()) other->second->Link(nullptr);
  }

  void Carry(End* to, std::string packet) {
    ++sent_;
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (!healed_.load() && chance(random_) < impairment_.loss) {
      ++dropped_;
      return;
    }
    int hold = 0;
    if (chance(random_) < impairment_.reorder)
      hold = std::uniform_int_distribution<int>(1, impairment_.max_hold_ms)(random_);
    if (hold_) hold += hold_(packet);
    worker_->PostDelayed(hold, to, 0, new talk_base::TypedMessageData<std::string>(std::move(packet)));
  }

  talk_base::Thread* const worker_;
  std::mt19937 random_;
  const Impairment impairment_;
  std::function<int(const std::string&)> hold_;
  std::map<Key, End*> ends_[2];
  std::atomic<bool> healed_{false};
  std::atomic<uint64_t> sent_{0};
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace qvtest

#endif  // TESTS_SUPPORT_LINKEDTRANSPORTCHANNELS_H_
