#ifndef TESTS_QVPLAYER_PLAYERTESTSUPPORT_H_
#define TESTS_QVPLAYER_PLAYERTESTSUPPORT_H_

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "QVPlayer/QVLiveDomain.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "common/FacilityFactory.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "common/QVNotification.h"
#include "tests/QVPlayer/FakeLiveDomain.h"

// Makes FakeLiveDomains under one facility name and remembers them; the
// player owns what it creates.
class FakeDomainFactory : public FacilityFactory {
 public:
  explicit FakeDomainFactory(const std::string& name, bool init_ok = true)
      : name_(name), init_ok_(init_ok) {
    FacilityRegistry::Instance()->RegisterFactory(name_, this);
  }
  ~FakeDomainFactory() override { FacilityRegistry::Instance()->UnregisterFactory(name_); }

  void* Create(const std::string& name) override {
    auto* domain = new FakeLiveDomain(name, init_ok_);
    std::lock_guard<std::mutex> lock(mutex_);
    created_.push_back(domain);
    return static_cast<void*>(static_cast<QVLiveDomain*>(domain));
  }
  std::vector<FakeLiveDomain*> created() {
    std::lock_guard<std::mutex> lock(mutex_);
    return created_;
  }

 private:
  const std::string name_;
  const bool init_ok_;
  std::mutex mutex_;  // guards created_
  std::vector<FakeLiveDomain*> created_;
};

// Records every post it receives under the names it was added for.
class RecordingReceiver : public QVNotification {
 public:
  explicit RecordingReceiver(std::vector<std::string> names) : names_(std::move(names)) {
    for (const std::string& name : names_) NotificationManager::Instance()->AddNotification(name, this);
  }
  ~RecordingReceiver() override {
    for (const std::string& name : names_) {
      NotificationManager::Instance()->RemoveNotification(name, this);
    }
  }
  void OnNotification(const std::string& name, QVObjMap& data) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posts_.emplace_back(name, data);
  }
  std::vector<std::pair<std::string, QVObjMap>> posts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posts_;
  }
  std::vector<QVObjMap> PostsNamed(const std::string& name) {
    std::vector<QVObjMap> found;
    for (auto& post : posts()) {
      if (post.first == name) found.push_back(post.second);
    }
    return found;
  }

 private:
  const std::vector<std::string> names_;
  std::mutex mutex_;  // guards posts_
  std::vector<std::pair<std::string, QVObjMap>> posts_;
};

// Waits until a thread has handled everything posted to it before now:
// posts are handled in order, so the barrier's turn comes last.
class PostBarrier : public talk_base::MessageHandler {
 public:
  bool PassThrough(talk_base::Thread* thread) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      passed_ = false;
    }
    thread->Post(this, 1);
    std::unique_lock<std::mutex> lock(mutex_);
    return passed_changed_.wait_for(lock, std::chrono::seconds(10), [this] { return passed_; });
  }
  void OnMessage(talk_base::Message*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    passed_ = true;
    passed_changed_.notify_all();
  }

 private:
  std::mutex mutex_;  // guards passed_
  std::condition_variable passed_changed_;
  bool passed_ = false;
};

// Posts an option's new value, as the user interface does.
inline void PostOption(const std::string& name, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(name, data);
}

#endif  // TESTS_QVPLAYER_PLAYERTESTSUPPORT_H_
