// Helpers of the internet-domain tests: a status recorder that can be
// waited on, and gloox tags made from stanza text.
#pragma once

#include <gloox/parser.h>
#include <gloox/tag.h>
#include <gloox/taghandler.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/sigslot.h"
#include "QVPlayer/BelongingsRecord.h"
#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPeerTracer.h"

namespace qvtest {

// Statuses of a domain, from whatever thread reports them.
class StatusRecorder : public sigslot::has_slots<> {
 public:
  void Watch(QVLiveDomain* domain) { domain->SignalStatus.connect(this, &StatusRecorder::OnStatus); }

  void OnStatus(QVLiveDomain* /*domain*/, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses_.push_back(status);
    changed_.notify_all();
  }

  // Waits (at most `seconds`) until `count` statuses arrived; the statuses.
  std::vector<int> WaitFor(size_t count, int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return statuses_.size() >= count; });
    return statuses_;
  }

  std::vector<int> Statuses() {
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> statuses_;
};

// Peer reports of a tracer, from the signalling thread.
class PeerRecorder : public sigslot::has_slots<> {
 public:
  // A tracer, or anything else with its SignalPeer (the belongings manager).
  template <class Source>
  void Watch(Source* source) {
    source->SignalPeer.connect(this, &PeerRecorder::OnPeer);
  }

  void OnPeer(QVLiveDomain* /*domain*/, int /*code*/, BelongingsRecord& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(record);
    changed_.notify_all();
  }

  // Waits (at most `seconds`) for a report that `match` accepts.
  template <class Match>
  bool WaitForRecord(Match match, BelongingsRecord* found, int seconds = 60) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
      for (const BelongingsRecord& record : records_) {
        if (match(record)) {
          if (found) *found = record;
          return true;
        }
      }
      return false;
    });
  }

  std::vector<BelongingsRecord> Records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<BelongingsRecord> records_;
};

// The first element of `text` as a gloox tag, or null when it is not
// well-formed.
class StanzaText : public gloox::TagHandler {
 public:
  static std::unique_ptr<gloox::Tag> Parse(const std::string& text) {
    StanzaText reader;
    gloox::Parser parser(&reader);
    std::string copy = text;
    if (parser.feed(copy) >= 0) return nullptr;
    return std::move(reader.tag_);
  }

  void handleTag(gloox::Tag* tag) override {
    if (!tag_ && tag) tag_.reset(tag->clone());
  }

 private:
  std::unique_ptr<gloox::Tag> tag_;
};

}  // namespace qvtest
