// The H.264 encoder stage's control paths, over fake bridges (see
// tests/bridges/QVx264Bridge/fakes/FakeQVx264Bridge.h) and the real one.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIppPitch.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264Configuration.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "common/QVSocket/QVUtilities.h"
#include "tests/QVVideoStream/VideoStreamProducer/AllocationCounter.h"
#include "tests/QVVideoStream/VideoStreamProducer/EncoderHarness.h"
#include "tests/bridges/QVx264Bridge/fakes/FakeQVx264Bridge.h"
#include "tests/support/PinnedProcessors.h"

namespace {

// A small size keeps the control-path tests quick; the picture content does not matter to the
// fakes.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

std::vector<uint8_t> GreyPicture(int width = kWidth, int height = kHeight) {
  return std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0x80);
}

// The counters of a fake bridge, read from the same library the encoder
// opens (dlopen of one path gives one library).
class FakeBridge {
 public:
  // Finds the three counters through the library's own handle. RTLD_LOCAL keeps the symbols of
  // this library out of the global scope, where another bridge exporting the same names could be
  // confused with it. If the library or a symbol is absent the pointers stay null, so a test must
  // check Loaded() before it calls a counter.
  explicit FakeBridge(const char* path) : m_Path(path) {
    m_Handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (m_Handle == nullptr) return;
    m_LiveInstances = reinterpret_cast<QVx264FakeCounterFn>(dlsym(m_Handle, "QVx264FakeLiveInstances"));
    m_LiveBuffers = reinterpret_cast<QVx264FakeCounterFn>(dlsym(m_Handle, "QVx264FakeLiveBuffers"));
    m_EncodeCalls = reinterpret_cast<QVx264FakeCounterFn>(dlsym(m_Handle, "QVx264FakeEncodeCalls"));
  }
  // Gives back this object's own reference. The tests declare the fake before the harness, so it
  // is destroyed later and the counters stay readable after the encoder has let go of the library.
  ~FakeBridge() {
    if (m_Handle) dlclose(m_Handle);
  }
  bool Loaded() const { return m_LiveInstances && m_LiveBuffers && m_EncodeCalls; }
  const char* path() const { return m_Path; }
  int LiveInstances() const { return m_LiveInstances(); }
  int LiveBuffers() const { return m_LiveBuffers(); }
  int EncodeCalls() const { return m_EncodeCalls(); }

 private:
  const char* m_Path;
  void* m_Handle = nullptr;
  QVx264FakeCounterFn m_LiveInstances = nullptr;
  QVx264FakeCounterFn m_LiveBuffers = nullptr;
  QVx264FakeCounterFn m_EncodeCalls = nullptr;
};

// Pinned to two processors, the encoder's retry limit is 3 (1.5 per
// processor) whatever the machine.
constexpr unsigned kPinnedRetryLimit = 3;

// ---- Init --------------------------------------------------------------------

TEST(VSVideoEncoderx264InitTest, MissingBridgeFailsInit) {
  EncoderHarness harness(1);
  EXPECT_FALSE(harness.Init("/nonexistent/QVx264Bridge.so"));
}

TEST(VSVideoEncoderx264InitTest, BridgeWithoutAnEntryPointFailsInit) {
  EncoderHarness harness(1);
  // This library opens but lacks one of the functions the encoder looks up, so the failure comes
  // from the symbol check and not from loading.
  EXPECT_FALSE(harness.Init(FAKE_BRIDGE_NO_ENCODE));
}

TEST(VSVideoEncoderx264InitTest, BridgeBesideTheExecutableIsFoundByDefault) {
  EncoderHarness harness(2);
  // An empty path selects the default location.
  ASSERT_TRUE(harness.Init(""));
  EXPECT_EQ(harness.encoder()->GetStripeCount(), 2u);
  EXPECT_EQ(harness.encoder()->GetState(), kState_Initialised);
  // The limit is 1.5 times the processor count, truncated: 8 processors give 12, and 3 give 4.
  EXPECT_EQ(harness.encoder()->GetRetryLimit(), static_cast<unsigned>(GetCpuCount() * 1.5));
}

TEST(VSVideoEncoderx264InitTest, MissingBuildContextFailsInit) {
  // Made without a harness, so that no build context exists when Init runs. The encoder is
  // released through Destroy, which has to work after a failed Init too.
  VSVideoEncoderx264* encoder = new VSVideoEncoderx264;
  EXPECT_FALSE(encoder->Init());
  encoder->Destroy(true);
}

class StripeCountTest : public ::testing::TestWithParam<int> {};

TEST_P(StripeCountTest, OnlyOneToFourStripesAreEncoded) {
  const int stripes = GetParam();
  EncoderHarness harness(stripes);
  // Init must succeed exactly for 1 to 4. The values include both ends, their outer neighbours 0
  // and 5, and a negative count, which must not turn into a large unsigned one.
  EXPECT_EQ(harness.Init(""), stripes >= 1 && stripes <= 4) << stripes;
}

INSTANTIATE_TEST_SUITE_P(Counts, StripeCountTest, ::testing::Values(0, 1, 4, 5, -1));

TEST(VideoEncoderx264FactoryTest, MakesTheEncoderByNameAndType) {
  FacilityRegistry* registry = FacilityRegistry::Instance();
  // The registry is asked once by name and once by type. The dynamic casts below prove that both
  // routes lead to the x264 encoder, and each object is destroyed on its own.
  auto* byName = static_cast<VSVideoEncoder*>(registry->Create("VideoStream_Encoder_Video_x264"));
  auto* byType = static_cast<VSVideoEncoder*>(registry->Create(FacilityType_VideoEncoder));
  ASSERT_NE(byName, nullptr);
  ASSERT_NE(byType, nullptr);
  EXPECT_NE(dynamic_cast<VSVideoEncoderx264*>(byName), nullptr);
  EXPECT_NE(dynamic_cast<VSVideoEncoderx264*>(byType), nullptr);
  byName->Destroy(true);
  byType->Destroy(true);
}

// ---- Retries -----------------------------------------------------------------

class RetryTest : public ::testing::TestWithParam<int> {};

// The late fake gives its first output on the fourth call of every instance;
// with a retry limit of 3 that fits the allowance of one picture, but not of
// three geometries if the retries counted on from picture to picture.
TEST_P(RetryTest, EveryPictureGetsTheWholeRetryAllowance) {
  // Must come before Init, which derives the retry limit from the processors available to the
  // process.
  PinnedProcessors pinned(2);
  if (!pinned.Pinned()) GTEST_SKIP() << "needs two processors";
  const int stripes = GetParam();
  FakeBridge fake(FAKE_BRIDGE_LATE_OUTPUT);
  ASSERT_TRUE(fake.Loaded());
  // The library may already have counted calls for earlier tests in this process, so the test
  // compares differences and not totals.
  const int callsBefore = fake.EncodeCalls();
  EncoderHarness harness(stripes);
  ASSERT_TRUE(harness.Init(fake.path()));
  // The call counts below are worked out for a limit of 3, so a different limit should stop the
  // test here with a clear message.
  ASSERT_EQ(harness.encoder()->GetRetryLimit(), kPinnedRetryLimit);
  harness.Start();
  const std::vector<uint8_t> picture = GreyPicture();

  int pictures = 0;
  for (int geometry = 0; geometry < 3; ++geometry) {
    // The size stays the same, but release and open together still replace the instances, and each
    // new instance starts with its three empty calls again. In the first round there is nothing to
    // release yet.
    harness.Reconfigure(kVideoConfig_Release | kVideoConfig_Open, kWidth, kHeight, kWidth, kHeight);
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(harness.Feed(picture.data()));
      ++pictures;
      // Waiting after each picture ties a stall to the picture that caused it.
      ASSERT_TRUE(harness.WaitForOutputs(pictures)) << "geometry " << geometry << " picture " << i;
    }
  }
  harness.Stop();
  EXPECT_FALSE(harness.Exited());
  for (int s = 0; s < stripes; ++s) {
    EXPECT_EQ(harness.Outputs(s), pictures);
    // Each geometry starts new instances: a key frame first.
    EXPECT_EQ(harness.KeyFrames(s), 3);
    EXPECT_EQ(harness.LastOutputByte(s, 5), s);  // the fake writes the stripe index it was given
  }
  // Per instance and geometry: three empty calls and two outputs.
  EXPECT_EQ(fake.EncodeCalls() - callsBefore, stripes * 3 * 5);
  EXPECT_EQ(harness.board().m_SentFrames.load(), pictures);
  EXPECT_EQ(fake.LiveInstances(), 0);
  EXPECT_EQ(fake.LiveBuffers(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stripes, RetryTest, ::testing::Values(1, 2));

class NoOutputTest : public ::testing::TestWithParam<int> {};

// When no output comes at all, the stage has to give up by itself, signal its exit and release
// what it holds, instead of retrying without end.
TEST_P(NoOutputTest, StageEndsAfterTheLastRetry) {
  PinnedProcessors pinned(2);
  if (!pinned.Pinned()) GTEST_SKIP() << "needs two processors";
  const int stripes = GetParam();
  FakeBridge fake(FAKE_BRIDGE_NO_OUTPUT);
  ASSERT_TRUE(fake.Loaded());
  const int callsBefore = fake.EncodeCalls();
  EncoderHarness harness(stripes);
  ASSERT_TRUE(harness.Init(fake.path()));
  harness.Start();
  harness.Open(kWidth, kHeight);
  const std::vector<uint8_t> picture = GreyPicture();
  ASSERT_TRUE(harness.Feed(picture.data()));

  // The wait comes before the counters are read, as the worker is still calling the bridge until
  // it exits.
  ASSERT_TRUE(harness.WaitForExit());
  EXPECT_EQ(harness.encoder()->GetState(), kState_Stopped);
  // One call and limit + 1 retries per stripe.
  EXPECT_EQ(fake.EncodeCalls() - callsBefore, stripes * static_cast<int>(kPinnedRetryLimit + 2));
  EXPECT_EQ(harness.Outputs(0), 0);
  EXPECT_EQ(fake.LiveInstances(), 0);
  EXPECT_EQ(fake.LiveBuffers(), 0);
  // The worker is gone: PreStop has nothing to wait for.
  harness.encoder()->PreStop();
  harness.Stop();
}

INSTANTIATE_TEST_SUITE_P(Stripes, NoOutputTest, ::testing::Values(1, 2));

// ---- Allocation failures and releases ------------------------------------------

struct AllocationFailureCase {
  // Path of the fake library, which decides which allocation fails.
  const char* bridge;
  int stripes;
  // Whether the stage is expected to produce output in spite of the failing fake.
  bool encodes;
};

class AllocationFailureTest : public ::testing::TestWithParam<AllocationFailureCase> {};

// A bridge that cannot create its encoders costs the output but not the stage: pictures are still
// accepted and requested, and no exit is signalled.
TEST_P(AllocationFailureTest, PicturesGoOnWithoutEncoders) {
  const AllocationFailureCase& c = GetParam();
  FakeBridge fake(c.bridge);
  ASSERT_TRUE(fake.Loaded());
  EncoderHarness harness(c.stripes);
  ASSERT_TRUE(harness.Init(fake.path()));
  harness.Start();
  harness.Open(kWidth, kHeight);
  const std::vector<uint8_t> picture = GreyPicture();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(harness.Feed(picture.data()));
  if (c.encodes) {
    EXPECT_TRUE(harness.WaitForOutputs(3));
    // While the stage runs there is one instance per stripe.
    EXPECT_EQ(fake.LiveInstances(), c.stripes);
  } else {
    // Also holds for the case of two stripes where the second allocation fails: the first
    // instance, which did succeed, has to be given back and not kept half used.
    EXPECT_EQ(fake.LiveInstances(), 0);
    EXPECT_EQ(fake.LiveBuffers(), 0);
  }
  harness.Stop();
  EXPECT_EQ(harness.Outputs(0), c.encodes ? 3 : 0);
  // Counted the same with and without encoders, so the source of the pictures does not stall when
  // there is nothing to encode them with.
  EXPECT_EQ(harness.Requests(), 3);
  EXPECT_FALSE(harness.Exited());
  EXPECT_EQ(fake.LiveInstances(), 0);
}

// The fake that fails its second allocation appears twice. With two stripes the failure is reached
// and nothing is encoded; with one stripe it is not reached, and encoding works.
INSTANTIATE_TEST_SUITE_P(Bridges, AllocationFailureTest,
                         ::testing::Values(AllocationFailureCase{FAKE_BRIDGE_ALLOC_FAILS, 1, false},
                                           AllocationFailureCase{FAKE_BRIDGE_SECOND_ALLOC_FAILS, 2, false},
                                           AllocationFailureCase{FAKE_BRIDGE_SECOND_ALLOC_FAILS, 1, true}));

// After a release the planes are gone; the filter must not write into them
// (AddressSanitizer reports it if it does) and nothing is encoded until the
// next open.
TEST(VSVideoEncoderx264ReleaseTest, ReleasedEncodersTakeTheirPlanesAlong) {
  FakeBridge fake(FAKE_BRIDGE_LATE_OUTPUT);
  ASSERT_TRUE(fake.Loaded());
  EncoderHarness harness(2);
  ASSERT_TRUE(harness.Init(fake.path()));
  harness.Start();
  const std::vector<uint8_t> picture = GreyPicture();
  harness.Open(kWidth, kHeight);
  ASSERT_TRUE(harness.Feed(picture.data()));
  ASSERT_TRUE(harness.WaitForOutputs(1));

  // A release without an open, so from here on the stage has no encoders and no planes.
  harness.Reconfigure(kVideoConfig_Release, kWidth, kHeight, kWidth, kHeight);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(harness.Feed(picture.data()));
  EXPECT_EQ(fake.LiveInstances(), 0);
  EXPECT_EQ(fake.LiveBuffers(), 0);
  // Still the one output from before the release; the two pictures fed since then added none.
  EXPECT_EQ(harness.Outputs(0), 1);

  // Opening again, here at another size, encodes again.
  harness.Reconfigure(kVideoConfig_Open, kWidth, kHeight, kWidth / 2, kHeight / 2, 2.0f);
  ASSERT_TRUE(harness.Feed(picture.data()));
  // Outputs are counted over the whole life of the harness, so the first one after reopening is
  // number 2.
  ASSERT_TRUE(harness.WaitForOutputs(2));
  EXPECT_EQ(fake.LiveInstances(), 2);
  // Two instances but one buffer: the stripes share a single picture buffer.
  EXPECT_EQ(fake.LiveBuffers(), 1);
  // An open over open encoders replaces them.
  harness.Open(kWidth, kHeight);
  ASSERT_TRUE(harness.Feed(picture.data()));
  ASSERT_TRUE(harness.WaitForOutputs(3));
  // If the open did not release the old instances first, 4 would be alive here.
  EXPECT_EQ(fake.LiveInstances(), 2);
  EXPECT_EQ(fake.LiveBuffers(), 1);
  harness.Stop();
  EXPECT_EQ(fake.LiveInstances(), 0);
  EXPECT_EQ(fake.LiveBuffers(), 0);
}

// ---- Row pitch -----------------------------------------------------------------

TEST(VSVideoEncoderx264RowPitchTest, RowPitchReachesTheFilterWithTheMarkedPicture) {
  // Declared before the harness, which is given its address, so the filter is destroyed after it.
  VSPVideoFilterIppPitch filter;
  EncoderHarness harness(1, &filter);
  ASSERT_TRUE(harness.Init(""));
  harness.Start();
  harness.Open(kWidth, kHeight);
  // Rows of 80 pixels for a picture 64 pixels wide, so the 16 extra pixels at the end of each row
  // are there to be skipped and no read runs past the vector.
  const std::vector<uint8_t> picture = GreyPicture(kWidth + 16, kHeight);

  tVideoConfig pitch{};
  pitch.kind = kVideoConfig_RowPitch;
  // In bytes: (64 + 16) * 4 = 320, against 64 * 4 = 256 for rows without padding.
  pitch.rowPitch = (kWidth + 16) * 4;
  // The notice arrives ahead of the picture it belongs to. Pictures already under way still have
  // the old layout, so applying it at once would make the filter read them with the wrong row
  // length.
  harness.encoder()->OnReconfig(&pitch);
  ASSERT_TRUE(harness.Feed(picture.data()));
  EXPECT_EQ(filter.GetRowPitch(), 0u);  // queued until a picture says its rows changed

  // The picture kind is what marks the change; this picture is the first to be read with the new
  // pitch.
  ASSERT_TRUE(harness.Feed(picture.data(), kVSKind_Reconfigured));
  EXPECT_EQ(filter.GetRowPitch(), pitch.rowPitch);
  // A marked picture with nothing queued changes nothing.
  ASSERT_TRUE(harness.Feed(picture.data(), kVSKind_Reconfigured));
  EXPECT_EQ(filter.GetRowPitch(), pitch.rowPitch);
  // All three pictures were encoded, so neither the queued notice nor the marks cost one.
  ASSERT_TRUE(harness.WaitForOutputs(3));
  harness.Stop();
}

// ---- Stop -----------------------------------------------------------------------

TEST(VSVideoEncoderx264StopTest, PreStopEndsAWorkerWaitingForPictures) {
  EncoderHarness harness(2);
  ASSERT_TRUE(harness.Init(""));
  harness.Start();
  // No picture was fed, so the worker is blocked waiting for one, and PreStop has to wake it.
  harness.encoder()->PreStop();
  // Read straight after the call without any wait: PreStop returns once the worker has ended, not
  // merely after asking it to.
  EXPECT_EQ(harness.encoder()->GetState(), kState_Stopped);
  harness.Stop();
  EXPECT_FALSE(harness.Exited());
}

TEST(VSVideoEncoderx264StopTest, DestroyAloneEndsTheWorker) {
  EncoderHarness harness(2);
  ASSERT_TRUE(harness.Init(""));
  harness.Start();
  // Neither PreStop nor Stop comes first, so Destroy has to end and join the worker itself before
  // the object goes away.
  harness.DestroyOnly();
  EXPECT_FALSE(harness.Exited());
}

TEST(VSVideoEncoderx264StopTest, PreStopBeforeStartReturnsAtOnce) {
  EncoderHarness harness(1);
  ASSERT_TRUE(harness.Init(""));
  // There is no worker yet that could answer, so waiting for one would hang. The state must stay
  // as Init left it and not become stopped.
  harness.encoder()->PreStop();
  EXPECT_EQ(harness.encoder()->GetState(), kState_Initialised);
}

// ---- No allocation per picture ---------------------------------------------------

TEST(VSVideoEncoderx264AllocationTest, PicturesAllocateNothing) {
  if (!AllocationCounter::Available()) GTEST_SKIP() << "needs the AddressSanitizer allocator hooks";
  FakeBridge fake(FAKE_BRIDGE_LATE_OUTPUT);
  ASSERT_TRUE(fake.Loaded());
  EncoderHarness harness(2);
  ASSERT_TRUE(harness.Init(fake.path()));
  harness.Start();
  // Source and destination differ, 128x96 to 64x48, so the filter's scaling work is part of what
  // is measured.
  harness.Reconfigure(kVideoConfig_Open, 2 * kWidth, 2 * kHeight, kWidth, kHeight, 2.0f);
  const std::vector<uint8_t> picture = GreyPicture(2 * kWidth, 2 * kHeight);
  // The first picture waits out the fake's late start, and logs doing so.
  ASSERT_TRUE(harness.Feed(picture.data()));
  ASSERT_TRUE(harness.WaitForOutputs(1));

  AllocationCounter counter;
  // Armed after the first picture, because set-up, first-use buffers and the retry logging may
  // allocate.
  counter.Arm();
  // The index is the running total of outputs, and the first picture already made one, so five
  // pictures are measured.
  for (int i = 2; i <= 6; ++i) {
    ASSERT_TRUE(harness.Feed(picture.data()));
    ASSERT_TRUE(harness.WaitForOutputs(i));
  }
  // Disarmed before Stop, which keeps the tear-down out of the count.
  EXPECT_EQ(counter.Disarm(), 0);
  harness.Stop();
}

// ---- Options -----------------------------------------------------------------------

// Replaces a whole option set as any component would, by posting it.
void PostSet(const char* name, const QVObjMap& set) {
  // PostNotification is handed a local copy, so the caller's const set stays as it is.
  QVObjMap data = set;
  NotificationManager::Instance()->PostNotification(name, data);
}

class EncoderOptionsTest : public ::testing::Test {
 protected:
  // The configuration is one instance for the whole process. Both sets go back to their defaults,
  // so that neither the next case nor another test in this program starts with posted options.
  void TearDown() override {
    PostSet(VSVideoEncoderx264Configuration::kPlayerSet, VSVideoEncoderx264Configuration::PlayerDefaults());
    PostSet(VSVideoEncoderx264Configuration::kOemSet, VSVideoEncoderx264Configuration::OemDefaults());
  }
  // A param as the encoder fills it before the options: size and VBV.
  static tX264Param Filled() {
    // Zeroed, so a field that ApplyTo leaves alone reads 0. The cases rely on this to tell an
    // option that was not applied, such as qp.
    tX264Param param{};
    param.width = 1280;
    param.height = 720;
    param.frameRateNum = 35;
    param.vbvMaxBitrate = 2500;
    param.vbvBufferSize = 1250;
    return param;
  }
  static tX264Param Applied() {
    tX264Param param = Filled();
    // 27 is the rate factor the caller proposes; it stands unless an option replaces it.
    VSVideoEncoderx264Configuration::Instance()->ApplyTo(&param, 27.0f);
    return param;
  }
};

TEST_F(EncoderOptionsTest, DefaultsApplyNoOption) {
  const tX264Param param = Applied();
  EXPECT_EQ(param.flags, 0u);
  EXPECT_EQ(param.frameRateNum, 35);
  // Filled leaves the denominator at 0, so the 1 comes from ApplyTo.
  EXPECT_EQ(param.frameRateDen, 1);
  EXPECT_EQ(param.nThread, 0);  // the bridge's choice
  EXPECT_FLOAT_EQ(param.rfConstant, 27.0f);
  EXPECT_EQ(param.vbvMaxBitrate, 2500);
  EXPECT_EQ(param.vbvBufferSize, 1250);
  EXPECT_EQ(param.rateControl, 0);
  EXPECT_EQ(param.profile, 0);
}

TEST_F(EncoderOptionsTest, PlayerSetAppliesTheOptionsWhoseBitsAreSet) {
  QVObjMap set = VSVideoEncoderx264Configuration::PlayerDefaults();
  // The four bits add up to 0x4822, the value expected in the param. They select the bit rate,
  // rate factor, thread count and profile set below.
  set["QV_VS_VideoEncoder_Option_Flags"] = QVObj(uint32_t{0x2 | 0x20 | 0x800 | 0x4000});
  set["QV_VS_VideoEncoder_Option_BitRate"] = QVObj(int32_t{3000});
  set["QV_VS_VideoEncoder_Option_rf_constant"] = QVObj(21.5f);
  set["QV_VS_VideoEncoder_Option_nThread"] = QVObj(int32_t{4});
  set["QV_VS_VideoEncoder_Option_Profile"] = QVObj(int32_t{3});
  set["QV_VS_VideoEncoder_Option_QP"] = QVObj(int32_t{30});  // bit not set
  PostSet(VSVideoEncoderx264Configuration::kPlayerSet, set);
  const tX264Param param = Applied();
  EXPECT_EQ(param.flags, 0x4822u);
  EXPECT_EQ(param.bitRate, 3000);
  EXPECT_FLOAT_EQ(param.rfConstant, 21.5f);
  EXPECT_EQ(param.nThread, 4);
  EXPECT_EQ(param.profile, 3);
  // The posted 30 is ignored because its bit, 0x4, is missing from the flags; a value without its
  // bit has no effect.
  EXPECT_EQ(param.qp, 0);
  EXPECT_EQ(param.vbvMaxBitrate, 2500);  // bit 0x80 not set
}

TEST_F(EncoderOptionsTest, PlayerFlagsAsSigned64BitCount) {
  QVObjMap set = VSVideoEncoderx264Configuration::PlayerDefaults();
  // Another integer type than the uint32_t of the other cases; the flags must be understood in
  // this form too, and 0x4 selects the QP.
  set["QV_VS_VideoEncoder_Option_Flags"] = QVObj(int64_t{0x4});
  set["QV_VS_VideoEncoder_Option_QP"] = QVObj(int32_t{30});
  PostSet(VSVideoEncoderx264Configuration::kPlayerSet, set);
  EXPECT_EQ(Applied().qp, 30);
}

TEST_F(EncoderOptionsTest, OemBitRateSetsAverageRateWithItsOwnBuffer) {
  QVObjMap set = VSVideoEncoderx264Configuration::OemDefaults();
  set["QV_VS_VideoEncoder_Option_Flags"] = QVObj(uint32_t{0x2 | 0x4000});
  set["QV_VS_VideoEncoder_Option_BitRate"] = QVObj(int32_t{4000});
  set["QV_VS_VideoEncoder_Option_Profile"] = QVObj(int32_t{1});
  PostSet(VSVideoEncoderx264Configuration::kOemSet, set);
  const tX264Param param = Applied();
  // 0x4002 was posted. The OEM bit rate adds 0x1, 0x40 and 0x80 for the rate control and the two
  // VBV values it sets, which gives 0x40C3.
  EXPECT_EQ(param.flags, 0x40C3u);
  EXPECT_EQ(param.rateControl, 1);
  EXPECT_EQ(param.bitRate, 4000);
  EXPECT_EQ(param.vbvMaxBitrate, 4000);
  // The buffer is twice the bit rate, 2 * 4000, and replaces the 1250 that the encoder had filled
  // in, just as 4000 replaces 2500 above.
  EXPECT_EQ(param.vbvBufferSize, 8000);
  EXPECT_EQ(param.profile, 1);
}

TEST_F(EncoderOptionsTest, WrongTypeStopsApplyingWithoutThrowing) {
  QVObjMap set = VSVideoEncoderx264Configuration::PlayerDefaults();
  set["QV_VS_VideoEncoder_Option_Flags"] = QVObj(uint32_t{0x1 | 0x2});
  set["QV_VS_VideoEncoder_Option_RateControl"] = QVObj(int32_t{1});
  // Text where a number belongs. The failed conversion is caught inside ApplyTo, so it does not
  // reach the caller.
  set["QV_VS_VideoEncoder_Option_BitRate"] = QVObj("fast");
  PostSet(VSVideoEncoderx264Configuration::kPlayerSet, set);
  tX264Param param{};
  EXPECT_NO_THROW(param = Applied());
  // Rate control is applied before the bit rate, so it is kept, while the bit rate stays at the 0
  // of the zeroed param. What was applied before the failure is not rolled back.
  EXPECT_EQ(param.rateControl, 1);
  EXPECT_EQ(param.bitRate, 0);
}

}  // namespace
