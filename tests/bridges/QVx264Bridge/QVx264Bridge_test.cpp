/*
 * Drives a bridge library through its function pointers, first the real bridge and then the fakes.
 * With the real one the order is init, alloc, setPlaneBuffer, encodeFrame, free: init takes the
 * parameters and alloc only sizes, so each alloc follows an init. Results are read from the
 * instance, as NAL unit types or as the settings text that x264 puts into its first output. The
 * fake tests check counts of live objects and calls, and the bytes of the made-up frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/bridges/QVx264Bridge/StripedPicture.h"
#include "tests/bridges/QVx264Bridge/X264BridgeLibrary.h"
#include "tests/bridges/QVx264Bridge/fakes/FakeQVx264Bridge.h"
#include "tests/support/PinnedProcessors.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// The parameters the video encoder sends when no option is set, but for one
// thread, so that x264's settings text does not depend on the machine.
tX264Param EncoderDefaults(int width, int height) {
  tX264Param param = {};
  param.width = width;
  param.height = height;
  param.frameRateDen = 1;
  param.rfConstant = 27.0f;
  param.nThread = 1;
  // The bridge is expected to derive a buffer of half this rate when none is set: 2500 gives the
  // vbv_bufsize=1250 of the defaults case.
  param.vbvMaxBitrate = 2500;
  return param;
}

// Finds each 00 00 01 and takes the low five bits of the byte behind it, the nal_unit_type. A
// four-byte start code counts once: 00 00 00 01 67 matches at its second zero and gives 7. The
// bound i + 3 < size keeps the type byte inside the data, so fewer than four bytes give an empty
// list.
std::vector<int> NalTypes(const uint8_t* data, int size) {
  std::vector<int> types;
  for (int i = 0; i + 3 < size; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) types.push_back(data[i + 3] & 0x1f);
  }
  return types;
}

// x264 writes its settings as text into the first key frame.
std::string EncoderSettingsText(const uint8_t* data, int size) {
  // The size is passed because the stream holds zero bytes, at which a string built from the
  // pointer alone would end.
  const std::string output(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  const size_t start = output.find("options: ");
  if (start == std::string::npos) return std::string();
  // The text runs up to its terminating zero; without one, the count is larger than what is left
  // and substr takes the rest. The added space lets the last setting match a pattern that ends in
  // a space, such as " threads=1 ".
  return output.substr(start, output.find('\0', start) - start) + " ";
}

class QVx264BridgeTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps gtest from running the test body, which would otherwise call null
  // function pointers.
  void SetUp() override { ASSERT_EQ(bridge_.error(), "") << X264BridgeLibrary::RealBridgePath(); }

  // The caller checks the result for null and frees it. The planes still belong to the
  // StripedPicture, which has to live until the last encodeFrame. EXPECT is used because gtest's
  // ASSERT macros need a function returning void.
  tX264Instance* AllocWithPlanes(const tX264Param& param, const StripedPicture::Stripe& stripe) {
    EXPECT_EQ(bridge_.init(&param), 0);
    tX264Instance* instance = bridge_.alloc(param.width, stripe.height, stripe.height);
    if (!instance) return nullptr;
    for (int plane = 0; plane < 3; ++plane) bridge_.setPlaneBuffer(instance, plane, stripe.planes[plane]);
    return instance;
  }

  X264BridgeLibrary bridge_{X264BridgeLibrary::RealBridgePath()};
};

TEST_F(QVx264BridgeTest, RefusesSizesX264CannotEncode) {
  struct Case {
    int pictureWidth;
    int width;
    int height;
  };
  // After the zero and negative sizes come odd ones, 321 and 241, which I420 with its halved
  // chroma planes cannot hold. The last row keeps a valid 320x240 stripe but announces a picture
  // 160 wide.
  const Case cases[] = {
      {kWidth, 0, kHeight},        {kWidth, kWidth, 0},       {kWidth, -2, kHeight},
      {kWidth + 1, kWidth + 1, kHeight}, {kWidth, kWidth, kHeight + 1},
      {kWidth / 2, kWidth, kHeight},  // the planes' pitch would be narrower than a row
  };
  for (const Case& c : cases) {
    tX264Param param = EncoderDefaults(c.pictureWidth, kHeight);
    // Init has to accept even the bad picture widths; the refusal is expected from alloc.
    ASSERT_EQ(bridge_.init(&param), 0);
    tX264Instance* instance = bridge_.alloc(c.width, c.height, c.height);
    EXPECT_EQ(instance, nullptr) << c.pictureWidth << " " << c.width << "x" << c.height;
    // On the expected path this passes null, so free has to accept it.
    bridge_.free(instance);
  }
  EXPECT_EQ(bridge_.init(nullptr), -1);
}

// Planes are a precondition of encodeFrame: without them it has to return -1 and leave the size
// zero and the pointer null, so a caller cannot mistake old data for a frame.
TEST_F(QVx264BridgeTest, EncodingWithoutPlanesFailsWithoutOutput) {
  const tX264Param param = EncoderDefaults(kWidth, kHeight);
  ASSERT_EQ(bridge_.init(&param), 0);
  tX264Instance* instance = bridge_.alloc(kWidth, kHeight, kHeight);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(bridge_.encodeFrame(instance), -1);
  EXPECT_EQ(instance->outputSize, 0);
  EXPECT_EQ(instance->output, nullptr);
  bridge_.free(instance);
}

// Compares addresses, not samples: the table has to hold the very pointers that were set.
TEST_F(QVx264BridgeTest, PlaneTableShowsThePlanesSet) {
  StripedPicture picture(bridge_, kWidth, kHeight, 1);
  tX264Instance* instance = AllocWithPlanes(EncoderDefaults(kWidth, kHeight), picture.stripes()[0]);
  ASSERT_NE(instance, nullptr);
  uint8_t** table = bridge_.getPlaneAddr(instance);
  ASSERT_NE(table, nullptr);
  for (int plane = 0; plane < 3; ++plane) EXPECT_EQ(table[plane], picture.stripes()[0].planes[plane]);
  bridge_.free(instance);
}

// The planes are set once and the same buffer is refilled before each call, so the encoder has to
// read the samples anew in each encodeFrame. Output from every call shows that no frame is
// delayed.
TEST_F(QVx264BridgeTest, EveryFrameGivesOutputAndOnlyTheFirstIsAKeyFrame) {
  StripedPicture picture(bridge_, kWidth, kHeight, 1);
  tX264Instance* instance = AllocWithPlanes(EncoderDefaults(kWidth, kHeight), picture.stripes()[0]);
  ASSERT_NE(instance, nullptr);
  for (int frame = 0; frame < 5; ++frame) {
    picture.Fill(frame);
    ASSERT_EQ(bridge_.encodeFrame(instance), 0);
    ASSERT_GT(instance->outputSize, 0) << "frame " << frame << " was held back";
    ASSERT_NE(instance->output, nullptr);
    const std::vector<int> types = NalTypes(instance->output, instance->outputSize);
    if (frame == 0) {
      EXPECT_NE(instance->keyFrame, 0);
      // Annex B, parameter sets in front of the IDR picture.
      EXPECT_EQ(instance->output[0] | instance->output[1] | instance->output[2], 0);
      EXPECT_EQ(types.front(), 7) << "SPS first";
      EXPECT_NE(std::find(types.begin(), types.end(), 8), types.end()) << "PPS";
      EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end()) << "IDR slice";
    } else {
      // The flag and the stream have to agree: later frames neither report a key frame nor contain
      // a NAL unit of type 5.
      EXPECT_EQ(instance->keyFrame, 0) << "frame " << frame;
      EXPECT_EQ(std::find(types.begin(), types.end(), 5), types.end()) << "frame " << frame;
    }
  }
  bridge_.free(instance);
}

// What the encoder was told, as it reports in its own settings text.
TEST_F(QVx264BridgeTest, ParametersReachTheEncoder) {
  struct Case {
    const char* name;
    void (*adjust)(tX264Param*);
    // The spaces around a pattern make it match a whole setting: " threads=1 " is found neither in
    // "threads=12" nor in "sliced_threads=1".
    std::vector<std::string> present;
    // Searched without spaces, so that the name may not appear anywhere in the text.
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"defaults: zero latency, capped constant quality, half-rate buffer",
       [](tX264Param*) {},
       {" bframes=0 ", " rc_lookahead=0 ", " rc=crf ", " crf=27.0 ", " vbv_maxrate=2500 ",
        " vbv_bufsize=1250 ", " threads=1 "},
       {}},
      {"explicit buffer", [](tX264Param* p) { p->vbvBufferSize = 4000; }, {" vbv_bufsize=4000 "}, {}},
      {"no maximum rate, no buffer", [](tX264Param* p) { p->vbvMaxBitrate = 0; }, {" rc=crf "},
       {"vbv_maxrate", "vbv_bufsize"}},
      {"average bit rate",
       [](tX264Param* p) {
         // Bit rate and maximum rate differ on purpose: the expected buffer of 1500 is half of
         // 3000, whereas half the bit rate would be 1000.
         p->rateControl = kX264RateControl_AverageBitRate;
         p->bitRate = 2000;
         p->vbvMaxBitrate = 3000;
       },
       {" rc=abr ", " bitrate=2000 ", " vbv_maxrate=3000 ", " vbv_bufsize=1500 "},
       {}},
      {"constant QP",
       [](tX264Param* p) {
         // The constant quality value and the maximum rate from the defaults stay set, and the
         // rate control choice has to win over them.
         p->rateControl = kX264RateControl_ConstantQP;
         p->qp = 30;
       },
       {" rc=cqp ", " qp=30"},
       {}},
      {"slower speed with the baseline profile",
       [](tX264Param* p) {
         // The next case has the same speed without the profile and expects cabac=1, so cabac=0
         // here can come only from the profile.
         p->speed = 2;
         p->profile = kX264Profile_Baseline;
       },
       {" cabac=0 ", " bframes=0 "},
       {}},
      {"slower speed", [](tX264Param* p) { p->speed = 2; }, {" cabac=1 "}, {}},
      {"deblocking forced on", [](tX264Param* p) { p->deblocking = kX264Deblocking_On; }, {" deblock=1:"},
       {}},
      {"deblocking forced off",
       [](tX264Param* p) {
         p->speed = 2;
         p->deblocking = kX264Deblocking_Off;
       },
       {" deblock=0:"},
       {}},
      {"intra refresh", [](tX264Param* p) { p->intraRefresh = 1; }, {" intra_refresh=1 "}, {}},
  };
  // One filled picture serves all cases, since each instance encodes a single frame, the one that
  // carries the settings text.
  StripedPicture picture(bridge_, kWidth, kHeight, 1);
  picture.Fill(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tX264Param param = EncoderDefaults(kWidth, kHeight);
    c.adjust(&param);
    tX264Instance* instance = AllocWithPlanes(param, picture.stripes()[0]);
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(bridge_.encodeFrame(instance), 0);
    const std::string settings = EncoderSettingsText(instance->output, instance->outputSize);
    // Without this check the absent patterns would pass on an empty text.
    ASSERT_NE(settings, "");
    for (const std::string& text : c.present) EXPECT_NE(settings.find(text), std::string::npos) << text << " in " << settings;
    for (const std::string& text : c.absent) EXPECT_EQ(settings.find(text), std::string::npos) << text << " in " << settings;
    bridge_.free(instance);
  }
}

// A thread count left to the bridge shares the processors the encoder may
// run on, but two for the capture, among the stripes of the picture, as
// sliced threads; a count that is set is taken as it is. Cases that need
// more processors than the machine has are left out.
TEST_F(QVx264BridgeTest, ThreadsLeftToTheBridgeShareTheProcessorsAmongTheStripes) {
  // Tall enough that x264 keeps every slice the count asks for.
  constexpr int kThreadsWidth = 640;
  // One stripe has all 480 rows, two have 240 each and three have 160 each.
  constexpr int kThreadsHeight = 480;
  struct Case {
    int processors;
    int nThread;
    int stripes;
    std::vector<std::string> present;
  };
  // The expected count is (processors - 2) / stripes, rounded down and at least 1. Six processors
  // give 4 / 1 = 4, 4 / 2 = 2 and 4 / 3 = 1; two processors give 0, raised to 1. An nThread of 0
  // or -1 asks for this, while 3 stays 3 even on two processors.
  const Case cases[] = {
      {2, 0, 1, {" threads=1 "}},
      {2, 3, 1, {" threads=3 ", " sliced_threads=1 ", " slices=3 "}},
      {2, 1, 1, {" threads=1 "}},
      {4, 0, 1, {" threads=2 ", " sliced_threads=1 ", " slices=2 "}},
      {4, 0, 2, {" threads=1 "}},
      {6, 0, 1, {" threads=4 ", " sliced_threads=1 ", " slices=4 "}},
      {6, -1, 1, {" threads=4 ", " sliced_threads=1 "}},
      {6, 0, 2, {" threads=2 ", " sliced_threads=1 ", " slices=2 "}},
      {6, 0, 3, {" threads=1 "}},
  };
  int ran = 0;
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so init, alloc and encodeFrame all run while the restriction
    // holds.
    PinnedProcessors pinned(c.processors);
    if (!pinned.Pinned()) continue;
    ++ran;
    SCOPED_TRACE(std::to_string(c.processors) + " processors, nThread " + std::to_string(c.nThread) + ", " +
                 std::to_string(c.stripes) + " stripes");
    StripedPicture picture(bridge_, kThreadsWidth, kThreadsHeight, c.stripes);
    picture.Fill(0);
    tX264Param param = EncoderDefaults(kThreadsWidth, kThreadsHeight);
    param.nThread = c.nThread;
    ASSERT_EQ(bridge_.init(&param), 0);
    const StripedPicture::Stripe& stripe = picture.stripes()[0];
    // The stripe count is never passed. The bridge gets the full 480 rows through init and the
    // stripe's height here, so 480 against 160 is what tells it of three stripes.
    tX264Instance* instance = bridge_.alloc(kThreadsWidth, stripe.height, stripe.height);
    ASSERT_NE(instance, nullptr);
    for (int plane = 0; plane < 3; ++plane) bridge_.setPlaneBuffer(instance, plane, stripe.planes[plane]);
    ASSERT_EQ(bridge_.encodeFrame(instance), 0);
    ASSERT_GT(instance->outputSize, 0) << "sliced threads hold nothing back";
    const std::string settings = EncoderSettingsText(instance->output, instance->outputSize);
    for (const std::string& text : c.present) EXPECT_NE(settings.find(text), std::string::npos) << text << " in " << settings;
    bridge_.free(instance);
  }
  // With no case run, the test reports itself as skipped instead of passing without having checked
  // anything.
  if (ran == 0) GTEST_SKIP() << "needs two processors";
}

// Sizes 1 and 100 are no multiples of 64, so the alignment cannot follow from the size; the last
// size is a full 1920x1080 I420 picture. A request for nothing has to give null.
TEST_F(QVx264BridgeTest, PlaneBuffersAreAlignedForVectorLoads) {
  EXPECT_EQ(bridge_.memMalloc(0), nullptr);
  for (size_t size : {size_t{1}, size_t{100}, size_t{1920 * 1080 / 2 * 3}}) {
    void* buffer = bridge_.memMalloc(size);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 64, 0u);
    static_cast<uint8_t*>(buffer)[size - 1] = 1;  // the whole size is usable
    bridge_.memFree(buffer);
  }
}

// The fakes stand in for the bridge in the encoder's failure tests, so what
// their header promises is checked here.
class FakeBridge {
 public:
  explicit FakeBridge(const char* path) : library(path) {}
  // Looks up the counters that only the fakes export. A missing one gives -1, which no expected
  // count equals.
  int Counter(const char* name) {
    auto counter = reinterpret_cast<QVx264FakeCounterFn>(dlsym(library.handle(), name));
    return counter ? counter() : -1;
  }
  // Works with the fakes only: all three planes point at the same 16 bytes, far too few for a
  // 320x240 picture, because the fakes test the pointers for null and read no samples. They need
  // no init either. A failed alloc skips the loop and is returned as null.
  tX264Instance* AllocWithPlanes() {
    tX264Instance* instance = library.alloc(kWidth, kHeight, kHeight);
    for (int plane = 0; instance && plane < 3; ++plane) library.setPlaneBuffer(instance, plane, planes);
    return instance;
  }
  X264BridgeLibrary library;
  uint8_t planes[16] = {};
};

TEST(FakeQVx264BridgeTest, AllocFailures) {
  FakeBridge allocFails(FAKE_BRIDGE_ALLOC_FAILS);
  ASSERT_EQ(allocFails.library.error(), "");
  EXPECT_EQ(allocFails.AllocWithPlanes(), nullptr);

  FakeBridge secondFails(FAKE_BRIDGE_SECOND_ALLOC_FAILS);
  ASSERT_EQ(secondFails.library.error(), "");
  tX264Instance* first = secondFails.AllocWithPlanes();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(secondFails.AllocWithPlanes(), nullptr);
  // The refused alloc must not be counted as a live instance.
  EXPECT_EQ(secondFails.Counter("QVx264FakeLiveInstances"), 1);
  secondFails.library.free(first);
  EXPECT_EQ(secondFails.Counter("QVx264FakeLiveInstances"), 0);
  // Succeeds once the first instance is gone: the failure depends on a living instance, not on the
  // number of calls.
  tX264Instance* again = secondFails.AllocWithPlanes();
  EXPECT_NE(again, nullptr);
  secondFails.library.free(again);
}

TEST(FakeQVx264BridgeTest, DelayedAndMissingOutput) {
  struct Case {
    const char* path;
    int emptyCalls;  // before the first output; -1: never an output
  };
  for (const Case& c : {Case{FAKE_BRIDGE_LATE_OUTPUT, 3}, Case{FAKE_BRIDGE_NO_OUTPUT, -1}}) {
    SCOPED_TRACE(c.path);
    FakeBridge fake(c.path);
    ASSERT_EQ(fake.library.error(), "");
    tX264Instance* instance = fake.AllocWithPlanes();
    ASSERT_NE(instance, nullptr);
    // A nonzero index, so that its copy in byte 5 of the output can be told from a zeroed byte.
    instance->stripeIndex = 1;
    // A library that never gives output has no end to wait for, so ten empty calls stand for it.
    const int calls = c.emptyCalls < 0 ? 10 : c.emptyCalls;
    for (int call = 0; call < calls; ++call) {
      ASSERT_EQ(fake.library.encodeFrame(instance), 0);
      EXPECT_EQ(instance->outputSize, 0) << "call " << call;
    }
    if (c.emptyCalls >= 0) {
      ASSERT_EQ(fake.library.encodeFrame(instance), 0);
      ASSERT_EQ(instance->outputSize, 10);
      EXPECT_EQ(instance->output[4], 0x65);
      EXPECT_EQ(instance->output[5], 1);
      EXPECT_NE(instance->keyFrame, 0);
      ASSERT_EQ(fake.library.encodeFrame(instance), 0);
      EXPECT_EQ(instance->output[4], 0x41);
      EXPECT_EQ(instance->keyFrame, 0);
    }
    // The late library counts 3 empty calls and 2 with output, 5 in all; the silent one counts its
    // 10.
    EXPECT_EQ(fake.Counter("QVx264FakeEncodeCalls"), c.emptyCalls < 0 ? calls : calls + 2);
    fake.library.free(instance);
  }
}

// The library loads although one symbol is missing, so the handle is set, error() names just that
// symbol, and the other entry points still work.
TEST(FakeQVx264BridgeTest, MissingEntryPoint) {
  FakeBridge fake(FAKE_BRIDGE_NO_ENCODE);
  ASSERT_NE(fake.library.handle(), nullptr);
  EXPECT_EQ(fake.library.error(), "missing QVx264BridgeEncodeFrame");
  void* buffer = fake.library.memMalloc(64);
  EXPECT_EQ(fake.Counter("QVx264FakeLiveBuffers"), 1);
  fake.library.memFree(buffer);
  EXPECT_EQ(fake.Counter("QVx264FakeLiveBuffers"), 0);
}

}  // namespace
