// Two reliable channels of one content, one on each side of a linked call,
// and an owner that records which channels asked to be destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "QVPlayer/JingleDomain/channels/JingleChannelOwner.h"
#include "QVPlayer/JingleDomain/channels/QVJingleDataChannel.h"
#include "tests/QVPlayer/JingleDomain/LinkedSessions.h"
#include "tests/support/ThreadTasks.h"

namespace qvtest {

// Records DestroyChannel requests (on the signalling thread); deletes
// nothing, the test owns its channels.
class RecordingOwner : public qvjingle::JingleChannelOwner {
 public:
  void DestroyChannel(qvjingle::QVJingleBaseChannel* channel) override {
    std::lock_guard<std::mutex> lock(mutex_);
    asked_.push_back(channel);
    changed_.notify_all();
  }
  bool WaitAsked(qvjingle::QVJingleBaseChannel* channel, int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
      for (auto* asked : asked_)
        if (asked == channel) return true;
      return false;
    });
  }
  size_t asked_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<qvjingle::QVJingleBaseChannel*> asked_;
};

// Runs `body` on `thread` and waits for it.
inline void RunOn(talk_base::Thread* thread, std::function<void()> body) {
  PostedTask task(std::move(body));
  thread->Send(&task);
}

// Waits (at most a minute) for `channel` to report its stream open.
inline bool WaitOpen(qvjingle::QVJingleDataChannel* channel) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (channel->GetState() != talk_base::SS_OPEN) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Connects side 0's and side 1's channel of `content` on the signalling
// thread, as control channels do, and waits until both streams are open.
inline bool ConnectPair(LinkedSessions* sessions, qvjingle::QVJingleDataChannel* initiator,
                        qvjingle::QVJingleDataChannel* responder, const std::string& content) {
  bool connected = false;
  RunOn(sessions->signalling(), [&] {
    connected = initiator->ConnectTransport(sessions->initiator(), sessions->signalling(), content, content) &&
                responder->ConnectTransport(sessions->responder(), sessions->signalling(), content, content);
  });
  return connected && WaitOpen(initiator) && WaitOpen(responder);
}

}  // namespace qvtest
