#include "QVPlayer/QVStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/QVPlayer/CountingStream.h"

namespace {

// Holders on several threads take and give back references at once; the
// stream must end exactly once, after the last of them.
TEST(QVStreamThreadsTest, ConcurrentReferencesEndTheStreamOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::atomic<int> destroyed{0};
  auto* stream = new CountingStream(&destroyed);
  stream->AddRef();  // the creator's reference keeps it alive meanwhile

  std::vector<std::thread> holders;
  for (int t = 0; t < kThreads; ++t) {
    holders.emplace_back([stream] {
      for (int i = 0; i < kRounds; ++i) {
        stream->AddRef();
        stream->Release();
      }
    });
  }
  for (std::thread& holder : holders) holder.join();

  EXPECT_EQ(0, destroyed.load());
  EXPECT_EQ(1, stream->GetRefCount());
  stream->Release();
  EXPECT_EQ(1, destroyed.load());
}

}  // namespace
