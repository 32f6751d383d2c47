/*
 * Stands in for a live domain, its peer tracer and its peer reception, so that code using them can
 * be tested without a network. Calls coming in from the code under test are counted or recorded,
 * and no stream or hub is handed out. Events going out happen when the test calls a Report method,
 * on the domain for a status or on the tracer for a peer. Both helpers are members of the domain
 * and point back to it, so neither may be used after it is gone.
 */
#ifndef TESTS_QVPLAYER_FAKELIVEDOMAIN_H_
#define TESTS_QVPLAYER_FAKELIVEDOMAIN_H_

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QVPlayer/QVLiveDomain.h"
#include "QVPlayer/QVPeerReception.h"
#include "QVPlayer/QVPeerTracer.h"

// A tracer that reports what the test hands it and counts starts and stops.
class FakePeerTracer : public QVPeerTracer {
 public:
  explicit FakePeerTracer(QVLiveDomain* domain) : QVPeerTracer(domain) {}
  bool Init() override { return true; }
  void Start() override { ++starts; }
  void Stop() override { ++stops; }
  void SetInterval(int milliseconds) override { set_interval_ms(milliseconds); }
  void Report(BelongingsRecord& peer) { SignalPeer(GetDomain(), 0, peer); }

  // Atomic, so a test can read the counts while another thread starts or stops the tracer.
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
};

class FakePeerReception : public QVPeerReception {
 public:
  explicit FakePeerReception(QVLiveDomain* domain) : QVPeerReception(domain) {}
  void Start() override { ++starts; }
  void Stop() override { ++stops; }

  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
};

// A domain that logs in only when the test says so (Report) and remembers
// the logins it was asked for.
class FakeLiveDomain : public QVLiveDomain {
 public:
  explicit FakeLiveDomain(const std::string& name = "LiveDomain_Fake", bool init_ok = true)
      : name_(name), init_ok_(init_ok), tracer_(this), reception_(this) {}

  bool Init() override { return init_ok_; }
  bool Login(const std::string& user, const std::string& password) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the user is kept; the password is dropped. Returning true means accepted, not logged
    // in, as no status is sent here.
    logins_.push_back(user);
    return true;
  }
  bool Logout() override {
    ++logouts;
    return true;
  }
  QVPeerTracer* GetPeerTracer() override { return &tracer_; }
  // The fake's own reception, shared without an owner: it lives as long as
  // the fake.
  std::shared_ptr<QVPeerReception> GetPeerReception() override {
    // The aliasing constructor with an empty owner gives a non-null pointer with a use count of 0,
    // so dropping the last copy never deletes the member.
    return std::shared_ptr<QVPeerReception>(std::shared_ptr<QVPeerReception>(), &reception_);
  }
  std::string Name() const override { return name_; }
  QVStream* GetPeerAuthChannel(BelongingsRecord&) override { return nullptr; }
  QVStreamHub* SetupChannels(unsigned, unsigned* opened) override {
    if (opened) *opened = 0;
    return nullptr;
  }
  QVStreamHub* OpenHostChannels(unsigned, unsigned*) override { return nullptr; }
  void ReleaseStreamHub(QVStreamHub*) override {}
  QVLiveDomainGroup* NewGroup(const std::string&) override { return nullptr; }

  // Report(2) and then Report(1) plays a login that succeeds.
  void Report(int status) { ReportStatus(status); }
  // Returns a copy made under the lock, so the caller can walk it while other logins arrive.
  std::vector<std::string> logins() {
    std::lock_guard<std::mutex> lock(mutex_);
    return logins_;
  }
  FakePeerTracer& tracer() { return tracer_; }
  FakePeerReception& reception() { return reception_; }

  std::atomic<int> logouts{0};

 private:
  const std::string name_;
  const bool init_ok_;
  FakePeerTracer tracer_;
  FakePeerReception reception_;
  std::mutex mutex_;  // guards logins_
  std::vector<std::string> logins_;
};

#endif  // TESTS_QVPLAYER_FAKELIVEDOMAIN_H_
