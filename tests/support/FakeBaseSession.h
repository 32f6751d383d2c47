/*
 * Keeps one transport channel for each pair of content name and channel name, built on demand by a
 * function the test passes in. The session owns the channels and hands out raw pointers, which
 * stay valid until DestroyChannel or the session's end. Two counters let a test compare the
 * requests made with the channels that exist.
 */
#ifndef TESTS_SUPPORT_FAKEBASESESSION_H_
#define TESTS_SUPPORT_FAKEBASESESSION_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "QVPlayer/JingleDomain/session/BaseSession.h"

namespace qvtest {

// A session without signalling for the channels above the session layer:
// the test decides what transport channel each request gets (a linked
// in-memory pair, a libnice component, ...) and drives the state by hand.
class FakeBaseSession : public cricket::BaseSession {
 public:
  using ChannelMaker = std::function<std::unique_ptr<cricket::TransportChannel>(
      const std::string& content_name, const std::string& channel_name)>;

  FakeBaseSession(talk_base::Thread* signaling_thread, talk_base::Thread* worker_thread,
                  ChannelMaker maker, bool initiator = true)
      : BaseSession(signaling_thread, worker_thread, "fake-session", initiator),
        maker_(std::move(maker)) {}

  cricket::TransportChannel* CreateChannel(const std::string& content_name,
                                           const std::string& channel_name) override {
    // Counted before the lookup, so repeated and failed requests count too: two requests for the
    // same pair give 2 here but one live channel.
    ++create_requests_;
    if (cricket::TransportChannel* existing = GetChannel(content_name, channel_name))
      return existing;
    std::unique_ptr<cricket::TransportChannel> made = maker_(content_name, channel_name);
    cricket::TransportChannel* channel = made.get();
    // A null from the maker is not stored, so the next request for that pair calls the maker
    // again.
    if (channel) channels_[{content_name, channel_name}] = std::move(made);
    return channel;
  }
  cricket::TransportChannel* GetChannel(const std::string& content_name,
                                        const std::string& channel_name) override {
    auto it = channels_.find({content_name, channel_name});
    // find, unlike operator[], adds no empty entry that live_channels() would count.
    return it == channels_.end() ? nullptr : it->second.get();
  }
  void DestroyChannel(const std::string& content_name, const std::string& channel_name) override {
    // Frees the channel; an unknown pair is ignored.
    channels_.erase({content_name, channel_name});
  }

  void EnterState(State state) { SetState(state); }
  void SetDescriptions(std::unique_ptr<cricket::SessionDescription> local,
                       std::unique_ptr<cricket::SessionDescription> remote) {
    set_local_description(std::move(local));
    set_remote_description(std::move(remote));
  }

  size_t live_channels() const { return channels_.size(); }
  int create_requests() const { return create_requests_; }

 private:
  ChannelMaker maker_;
  // Declared after maker_, so the channels are destroyed before the maker and whatever it
  // captured.
  std::map<std::pair<std::string, std::string>, std::unique_ptr<cricket::TransportChannel>>
      channels_;
  int create_requests_ = 0;
};

}  // namespace qvtest

#endif  // TESTS_SUPPORT_FAKEBASESESSION_H_
