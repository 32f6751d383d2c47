#ifndef TESTS_QVPLAYER_FAKEDATASTREAMHUB_H_
#define TESTS_QVPLAYER_FAKEDATASTREAMHUB_H_

#include <map>

#include "QVPlayer/QVStream.h"
#include "QVPlayer/QVStreamHub.h"

// A hub that holds whatever streams a test gives it, by type.
class FakeDataStreamHub : public QVStreamHub {
 public:
  FakeDataStreamHub() = default;
  ~FakeDataStreamHub() override {
    for (auto& entry : streams_) DropStream(entry.second);
  }

  // The hub takes its own reference.
  void Put(unsigned type, QVStream* stream) { streams_[type] = HoldStream(stream); }

  void Release() override {}
  QVStreamRef GetStream(unsigned type) override {
    const auto it = streams_.find(type);
    return QVStreamRef(it == streams_.end() ? nullptr : it->second);
  }
  void ReturnConnectedStream(QVStream*) override {}

 private:
  std::map<unsigned, QVStream*> streams_;
};

#endif  // TESTS_QVPLAYER_FAKEDATASTREAMHUB_H_
