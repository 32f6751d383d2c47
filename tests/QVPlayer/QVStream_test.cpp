/*
 * Checks the reference counting of streams, how a hub and a borrower share one, and how a
 * sub-stream count is read from a type mask. A counter bumped by the stream's destructor shows
 * exactly when the stream ends.
 */
#include "QVPlayer/QVStream.h"

#include <gtest/gtest.h>

#include <atomic>

#include "QVPlayer/QVStreamHub.h"
#include "QVPlayer/QVStreamType.h"
#include "tests/QVPlayer/CountingStream.h"

namespace {

TEST(QVStreamTest, LastReleaseDestroysTheStream) {
  std::atomic<int> destroyed{0};
  auto* stream = new CountingStream(&destroyed);
  // A new stream starts at 0, so its creator holds nothing until AddRef.
  EXPECT_EQ(0, stream->GetRefCount());
  EXPECT_EQ(1, stream->AddRef());
  EXPECT_EQ(2, stream->AddRef());
  stream->Release();
  EXPECT_EQ(0, destroyed.load());
  EXPECT_EQ(1, stream->GetRefCount());
  stream->Release();
  EXPECT_EQ(1, destroyed.load());
}

TEST(QVStreamTest, SetTimeoutSetsReadAndWriteTimeouts) {
  std::atomic<int> destroyed{0};
  // Lives on the stack, so it must not be counted: a last Release would delete it.
  CountingStream stream(&destroyed);
  stream.SetTimeout(7);
  EXPECT_EQ(7, stream.read_timeout());
  EXPECT_EQ(7, stream.write_timeout());
}

// A hub that adopts streams with its own reference, as every hub does.
class HoldingHub : public QVStreamHub {
 public:
  explicit HoldingHub(QVStream* stream) : stream_(HoldStream(stream)) {}
  ~HoldingHub() override { DropStream(stream_); }
  void Release() override {}
  QVStreamRef GetStream(unsigned type) override {
    return QVStreamRef(type == QVStreamType_Audio ? stream_ : nullptr);
  }
  void ReturnConnectedStream(QVStream*) override {}

 private:
  QVStream* stream_;
};

TEST(QVStreamHubTest, StreamHeldByABorrowerOutlivesTheHub) {
  std::atomic<int> destroyed{0};
  auto* hub = new HoldingHub(new CountingStream(&destroyed));
  // Taking the pointer out of the reference keeps the borrower's count, so the stream has two
  // holders until the hub goes and one after.
  QVStream* kept = hub->GetStream(QVStreamType_Audio).release();
  delete hub;
  EXPECT_EQ(0, destroyed.load());
  kept->Release();
  EXPECT_EQ(1, destroyed.load());
}

TEST(QVStreamHubTest, HubAloneEndsItsStreams) {
  std::atomic<int> destroyed{0};
  delete new HoldingHub(new CountingStream(&destroyed));
  EXPECT_EQ(1, destroyed.load());
}

TEST(QVStreamTypeTest, HighestSubStreamBitGivesTheCount) {
  struct Case {
    uint32_t mask;
    int count;
  };
  // Gaps do not matter: 1024 with 128 gives 4 although 256 and 512 are missing. In 0x8FB the bit
  // 2048 is set too, yet the count is 1.
  const Case cases[] = {
      {0, 0},
      {QVStreamType_Video | QVStreamType_Audio, 0},
      {128, 1},
      {128 | 256, 2},
      {512, 3},
      {1024 | 128, 4},
      {0x8FB, 1},  // a feature's usual request: video, audio, services, first sub-stream, alias
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.count, QVVideoSubStreamCount(c.mask)) << "mask " << c.mask;
  }
  EXPECT_EQ(1024u, QVVideoSubStreamType(3));
}

}  // namespace
