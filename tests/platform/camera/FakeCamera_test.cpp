/*
 * Checks the fake camera that other tests can drive by hand. A camera is added to the system,
 * opened and started with a size and callbacks; the test then pushes frames or a failure through
 * the fake device and looks at what the callbacks received. Frames are compared with the picture
 * generator's own pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/camera/FakeCameraDevice.h"
#include "platform/camera/FakeCameraPicture.h"
#include "platform/camera/FakeCameraSystem.h"

namespace qvplatform {
namespace {

TEST(FakeCameraTest, DeliversItsPictureAtTheOfferedSizeWithTheRowPadding) {
  FakeCameraSystem system;
  system.AddCamera("cam0", "Desk Camera", {{320, 240}, {64, 300}}, 12);
  std::string error;
  auto device = system.Open("cam0", &error);
  ASSERT_TRUE(device);
  FakeCameraDevice* fake = system.LatestDevice();
  ASSERT_EQ(fake, device.get());

  std::vector<CameraFrame> frames;
  std::vector<bool> pictureRight;
  ASSERT_TRUE(device->Start(
      {64, 300},
      [&](const CameraFrame& frame) {
        // The pixels are compared here, during the callback; the copies kept in the list are used
        // afterwards only for size, pitch and sequence.
        frames.push_back(frame);
        bool right = true;
        for (int y = 0; y < frame.height; ++y) {
          for (int x = 0; x < frame.width; ++x) {
            // Rows are 64 * 4 + 12 = 268 bytes apart, so pixel (5, 1) lies at byte 268 + 20 = 288.
            // Stepping by the width alone would land in the padding.
            const uint8_t* p = frame.pixels + y * frame.bytesPerRow + x * 4;
            const FakeCameraPicture::Bgra want = FakeCameraPicture::PixelAt(x, y, frame.sequence);
            right = right && p[0] == want.b && p[1] == want.g && p[2] == want.r && p[3] == want.a;
          }
        }
        pictureRight.push_back(right);
      },
      nullptr));
  ASSERT_TRUE(fake->DeliverFrame());
  ASSERT_TRUE(fake->DeliverFrame());
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].width, 64);
  EXPECT_EQ(frames[1].height, 300);
  EXPECT_EQ(frames[1].bytesPerRow, 64 * 4 + 12);
  EXPECT_EQ(frames[1].sequence, 1u);
  EXPECT_EQ(pictureRight, (std::vector<bool>{true, true}));
  // Frames differ from one another, so a stale one shows.
  EXPECT_NE(FakeCameraPicture::PixelAt(5, 5, 0).r, FakeCameraPicture::PixelAt(5, 5, 1).r);

  device->Stop();
  EXPECT_FALSE(fake->DeliverFrame());
}

TEST(FakeCameraTest, FailEndsCaptureOnceAndUnknownCamerasDoNotOpen) {
  FakeCameraSystem system;
  system.AddCamera("cam0", "Desk Camera");
  std::string error;
  EXPECT_FALSE(system.Open("cam1", &error));
  auto device = system.Open("cam0", &error);
  std::vector<std::string> reasons;
  ASSERT_TRUE(device->Start({640, 480}, [](const CameraFrame&) {},
                            [&](const std::string& reason) { reasons.push_back(reason); }));
  FakeCameraDevice* fake = system.LatestDevice();
  // The first failure ends the capture and reports its reason; a second one finds nothing running,
  // returns false and adds no reason.
  EXPECT_TRUE(fake->Fail("unplugged"));
  EXPECT_FALSE(fake->Fail("again"));
  EXPECT_FALSE(fake->DeliverFrame());
  EXPECT_EQ(reasons, (std::vector<std::string>{"unplugged"}));
  // Destroying the device must also make the system forget it, or LatestDevice would return a
  // dangling pointer.
  device.reset();
  EXPECT_EQ(system.LatestDevice(), nullptr);
}

}  // namespace
}  // namespace qvplatform
