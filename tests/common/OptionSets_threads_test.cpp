/*
 * Changes options by posting to the process-wide NotificationManager while other threads read,
 * add, remove or destroy them. A post under an option's name with the new value in VALUE updates
 * that option and raises SignalOptionChanged; a sub-set takes its changes from a map posted under
 * its own name. All tests share the one manager, so each uses option names of its own to stay
 * clear of the others.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/NotificationManager.h"
#include "common/QVConfigurable.h"
#include "common/QVConfigurable_Set.h"

namespace {

void PostValue(const std::string& name, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(name, data);
}

class ChangeCounter : public sigslot::has_slots<> {
 public:
  void OnValue(const std::string&, const QVObj& value) {
    // Counting strings alone means that a value of the wrong type leaves the total short of the
    // number of posts.
    if (value.GetType() == QVObj::TYPE_STRING) ++changes;
  }
  // The set reports single options and sub-sets through the same untyped pointer, so nothing
  // beyond its being non-null is checked.
  void OnPayload(const std::string&, const void* payload) {
    if (payload != nullptr) ++changes;
  }
  std::atomic<int> changes{0};
};

TEST(OptionSetsThreadsTest, OptionsChangeOnOneThreadWhileOthersRead) {
  QVConfigurable config;
  ChangeCounter counter;
  config.SignalOptionChanged.connect(&counter, &ChangeCounter::OnValue);
  config.AddOption("Threads.Text", QVObj("start"));
  constexpr int kPosts = 2000;

  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) PostValue("Threads.Text", QVObj(std::to_string(i)));
    // Set after the last post, so the readers keep reading for as long as values change.
    done = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        const QVObj value = config.GetOption("Threads.Text");
        EXPECT_EQ(value.GetType(), QVObj::TYPE_STRING);
        EXPECT_FALSE(config.GetOptions().empty());
      }
    });
  }
  poster.join();
  for (std::thread& reader : readers) reader.join();
  // One signal for each post, 2000 in all. The counter was already connected when AddOption stored
  // "start", so adding an option must not signal. With a single poster the last value is certain
  // too: "1999".
  EXPECT_EQ(counter.changes, kPosts);
  EXPECT_STREQ(config.GetOption("Threads.Text").GetString(), std::to_string(kPosts - 1).c_str());
}

TEST(OptionSetsThreadsTest, SubSetsChangeOnOneThreadWhileOthersRead) {
  QVConfigurable_Set set;
  ChangeCounter counter;
  set.SignalOptionChanged.connect(&counter, &ChangeCounter::OnPayload);
  set.AddOptionSet("Threads.Group", QVObjMap());
  set.AddOption("Threads.Single", QVObj(int32_t{0}));
  constexpr int kPosts = 1000;

  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) {
      QVObjMap group;
      group["Index"] = QVObj(int32_t{i});
      NotificationManager::Instance()->PostNotification("Threads.Group", group);
      PostValue("Threads.Single", QVObj(int32_t{i}));
    }
    done = true;
  });
  std::thread reader([&] {
    while (!done) {
      // The sub-set starts empty and every posted map holds just Index, so a reader sees 0 or 1
      // entries depending on whether the first post has arrived.
      EXPECT_LE(set.GetOptionSet("Threads.Group").size(), 1u);
      EXPECT_EQ(set.GetOption("Threads.Single").GetType(), QVObj::TYPE_INT32);
      // A sub-set counts as one entry whatever it contains, so the group and the single option
      // make 2.
      EXPECT_EQ(set.GetOptions().size(), 2u);
    }
  });
  poster.join();
  reader.join();
  // Each of the 1000 rounds posts once to the group and once to the single option, which makes
  // 2000 signals.
  EXPECT_EQ(counter.changes, 2 * kPosts);
}

TEST(OptionSetsThreadsTest, OptionSetDestroyedWhileAnotherThreadPosts) {
  std::atomic<bool> stop{false};
  std::thread poster([&] {
    while (!stop) PostValue("Threads.Doomed", QVObj(int32_t{1}));
  });
  for (int round = 0; round < 200; ++round) {
    auto config = std::make_unique<QVConfigurable>();
    config->AddOption("Threads.Doomed", QVObj(int32_t{0}));
    // Gives the poster a chance to be inside a delivery to this option when it is destroyed.
    std::this_thread::yield();
    config.reset();  // must wait for a delivery in flight, not free under it
  }
  stop = true;
  poster.join();
}

TEST(OptionSetsThreadsTest, AddAndRemoveWhileOthersPost) {
  QVConfigurable config;
  std::atomic<bool> stop{false};
  std::vector<std::thread> posters;
  for (int p = 0; p < 2; ++p) {
    posters.emplace_back([&] {
      while (!stop) PostValue("Threads.Flicker", QVObj(int32_t{2}));
    });
  }
  for (int round = 0; round < 300; ++round) {
    // The same name must be accepted again after every removal, even with two threads posting to
    // it.
    EXPECT_TRUE(config.AddOption("Threads.Flicker", QVObj(int32_t{1})));
    config.RemoveOption("Threads.Flicker");
  }
  stop = true;
  for (std::thread& poster : posters) poster.join();
  // The last round ended with a removal, and a post that was still running then must not bring the
  // option back.
  EXPECT_EQ(config.GetOptions().count("Threads.Flicker"), 0u);
}

}  // namespace
