// What the internet domain's peer service still holds of its calls: its
// current call and the sessions of its session manager, read where they
// are kept, on the signalling thread. The test programs use it to see that
// a call is over on their side.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "QVPlayer/JingleDomain/QVJinglePeerService.h"
#include "QVPlayer/JingleDomain/session/SessionManager.h"
#include "base/MessageData.h"
#include "base/MessageHandler.h"
#include "base/Thread.h"
#include "tests/QVPlayer/host/SessionPeerSupport.h"

namespace sessionpeer {

class JingleCallCount : public talk_base::MessageHandler {
 public:
  // `service` must have built its session stack (the domain is logged in)
  // and stay logged in while this is used.
  explicit JingleCallCount(QVJinglePeerService* service)
      : service_(service), thread_(service->session_manager()->signaling_thread()) {}

  // The current call (0 or 1) plus the sessions left; -1 when the
  // signalling thread did not answer within its bound.
  int Count() {
    auto answer = std::make_shared<Answer>();
    thread_->Post(this, 0, new talk_base::TypedMessageData<std::shared_ptr<Answer>>(answer));
    std::unique_lock<std::mutex> lock(answer->mutex);
    if (!answer->given.wait_for(lock, std::chrono::seconds(kAnswerSeconds), [&] { return answer->count >= 0; }))
      return -1;
    return answer->count;
  }

  // True once nothing of any call is left, within `timeout_ms`.
  bool NoneLeftWithin(int timeout_ms) {
    return WaitUntil([this] { return Count() == 0; }, timeout_ms);
  }

  void OnMessage(talk_base::Message* msg) override {
    std::unique_ptr<talk_base::MessageData> data(msg->pdata);
    const std::shared_ptr<Answer>& answer =
        static_cast<talk_base::TypedMessageData<std::shared_ptr<Answer>>*>(data.get())->data();
    cricket::SessionManager* sessions = service_->session_manager();
    const int count = (service_->current_call() ? 1 : 0) + int(sessions ? sessions->session_count() : 0);
    std::lock_guard<std::mutex> lock(answer->mutex);
    answer->count = count;
    answer->given.notify_all();
  }

 private:
  static constexpr int kAnswerSeconds = 20;

  struct Answer {
    std::mutex mutex;  // guards count
    std::condition_variable given;
    int count = -1;
  };

  QVJinglePeerService* const service_;
  talk_base::Thread* const thread_;
};

}  // namespace sessionpeer
