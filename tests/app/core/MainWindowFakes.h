/*
 * Journals some of the calls made on the window controller's collaborators and gives the test
 * control over when interface work runs. The fakes write into one borrowed Journal, which must
 * outlive them, so a test can check the order of calls across several objects. Work posted from
 * any thread waits in the locked queue until RunUntil or RunAll takes it out and runs it on the
 * caller's thread.
 */
#ifndef TESTS_APP_CORE_MAINWINDOWFAKES_H_
#define TESTS_APP_CORE_MAINWINDOWFAKES_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/core/DisplayModes.h"
#include "app/core/InterfaceThread.h"
#include "app/core/PeerListActions.h"
#include "tests/app/core/RecordingViews.h"

// Display modes whose flags and captured aspect ratio the test sets.
class FakeDisplayModes : public DisplayModes {
 public:
  explicit FakeDisplayModes(Journal* journal) : journal_(journal) {}
  bool IsExtend() const override { return extend; }
  bool IsMirrorMain() const override { return mirror_main; }
  bool IsAutoAdjust() const override { return false; }
  void ApplyStored(bool, bool, bool) override {}
  void PrepareExtendForPlay() override { journal_->push_back("modes: extend for play"); }
  bool IsVirtualMonitorOn() const override { return virtual_monitor_on; }
  void LeaveAreaMode() override { journal_->push_back("modes: leave area"); }
  int GetTxAspectRatio() const override { return tx_aspect_ratio; }

  bool extend = false;
  bool virtual_monitor_on = true;
  bool mirror_main = true;
  int tx_aspect_ratio = 4;

 private:
  Journal* journal_;
};

class FakePeerListControl : public PeerListControl {
 public:
  explicit FakePeerListControl(Journal* journal) : journal_(journal) {}
  void ShowList() override { journal_->push_back("peers: show list"); }
  void HideList() override { journal_->push_back("peers: hide list"); }
  void ClearRecord() override { journal_->push_back("peers: clear"); }
  bool IsListedAddress(const std::string& address) const override {
    return listed.count(address) != 0;
  }
  std::set<std::string> listed;

 private:
  Journal* journal_;
};

// An interface thread that core threads may post to; the test runs the
// posted work on its own thread, waiting (bounded) for it to come.
class LockedInterfaceThread : public InterfaceThread {
 public:
  void Post(std::function<void()> work) override {
    std::lock_guard<std::mutex> lock(lock_);
    queue_.push_back(std::move(work));
    posted_.notify_all();
  }
  // Runs what is posted until `done` holds; false when it did not within
  // the bound.
  bool RunUntil(const std::function<bool()>& done, int timeout_ms = 30000) {
    // One deadline covers the whole call: each wait gets only the time that is left, not a fresh
    // timeout_ms.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The condition is tested before the first wait and then only after a whole batch, so work
    // queued behind the item that fulfils it still runs.
    while (!done()) {
      std::vector<std::function<void()>> pending;
      {
        std::unique_lock<std::mutex> lock(lock_);
        if (!posted_.wait_until(lock, give_up, [this] { return !queue_.empty(); })) return false;
        // Taking the batch under the lock and running it outside lets a work item call Post
        // without deadlocking on lock_; what it posts waits for the next round.
        pending.swap(queue_);
      }
      for (auto& work : pending) work();
    }
    return true;
  }
  // Runs one batch and never waits: work posted while the batch runs stays queued for a later
  // call.
  void RunAll() {
    std::vector<std::function<void()>> pending;
    {
      std::lock_guard<std::mutex> lock(lock_);
      pending.swap(queue_);
    }
    for (auto& work : pending) work();
  }

 private:
  std::mutex lock_;
  std::condition_variable posted_;
  std::vector<std::function<void()>> queue_;
};

#endif  // TESTS_APP_CORE_MAINWINDOWFAKES_H_
