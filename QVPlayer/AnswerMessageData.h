#ifndef QVPLAYER_ANSWERMESSAGEDATA_H_
#define QVPLAYER_ANSWERMESSAGEDATA_H_

#include <memory>
#include <utility>

#include "QVPlayer/AnswerCompletion.h"
#include "base/MessageData.h"

// The payload of a request that its poster waits for: the arguments and the
// request's own completion, shared with the waiting poster. Destroying the
// payload completes the request with false unless a handler completed it,
// so a message that is cleared or dropped never leaves its poster waiting.
template <class Args>
class AnswerMessageData : public talk_base::MessageData {
 public:
  AnswerMessageData(std::shared_ptr<AnswerCompletion> completion, Args args)
      : completion_(std::move(completion)), args_(std::move(args)) {}
  ~AnswerMessageData() override { completion_->Complete(false); }

  Args& args() { return args_; }
  AnswerCompletion& completion() { return *completion_; }

 private:
  std::shared_ptr<AnswerCompletion> completion_;
  Args args_;
};

#endif  // QVPLAYER_ANSWERMESSAGEDATA_H_
