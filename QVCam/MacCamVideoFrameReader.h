#ifndef QVCAM_MACCAMVIDEOFRAMEREADER_H_
#define QVCAM_MACCAMVIDEOFRAMEREADER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "QVCam/CamLatestFrame.h"
#include "QVCam/CamPlaceholderImage.h"
#include "QVVideoStream/VideoStreamProducer/BilinearScaler.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBufferList.h"
#include "QVVideoStream/VideoStreamProducer/VideoFrameReader.h"
#include "common/QVObj.h"
#include "platform/camera/CameraSystem.h"

// The camera's pictures for the video reader stage. The camera's capture
// thread keeps the newest picture (CamLatestFrame); the stage's thread
// copies it into its frame buffers on request. While no camera runs, the
// copies show the placeholder picture "invalid_camera.bmp" of the data
// folder, centred on black.
class MacCamVideoFrameReader : public VideoFrameReader {
 public:
  static constexpr const char* kFacilityName = "VideoFrameReader_Cam_Mac";
  static constexpr const char* kPlaceholderFile = "invalid_camera.bmp";
  // 'BGRA': 32-bit B, G, R, A; the only format the camera layer delivers.
  static constexpr uint32_t kPixelFormatBGRA = 0x42475241;
  static constexpr int kDefaultWidth = 640;
  static constexpr int kDefaultHeight = 480;
  static constexpr int kFrameBuffers = 3;

  // On the system's V4L2 cameras.
  MacCamVideoFrameReader();
  explicit MacCamVideoFrameReader(std::shared_ptr<qvplatform::CameraSystem> cameras);
  // Stops a running capture first: the camera's thread calls into the reader.
  ~MacCamVideoFrameReader() override;

  bool Init() override;
  void Start() override;
  void Stop() override;
  void Suspend() override {}
  void Resume() override {}
  void Reconfigure(uint32_t displayId, uint32_t flags) override {}
  QVSRect GetFrameSize() override;
  VSFrameBufferList* GetFrameBufferList() override { return m_pFBList.get(); }
  // The newest camera picture into the destination. A drawing rectangle of
  // another size than the camera's picture (the stage's target is smaller or
  // larger than the camera) gets the picture scaled into it; otherwise the
  // picture is copied to the drawing rectangle's origin (the top left when
  // there is none), within both the destination's and the reader's picture
  // size. The frame buffer's row pitch is announced (kVFR_RowPitchChanged)
  // whenever it differs from the last one told. False when no picture was
  // copied. One thread copies at a time.
  bool CaptureFrameToPixelBuffer(PixelBuffer* buffer, QVSRect dstRect, QVSRect srcRect,
                                 QVSRect drwRect) override;
  bool CaptureFrameToFrameBuffer(VSFrameBuffer* buffer, QVSRect dstRect, QVSRect srcRect,
                                 QVSRect drwRect) override;

  // Only while no capture runs; false (and logged) otherwise.
  bool SetImageSize(double width, double height);
  bool SetImageFormat(uint32_t format);
  void SetSelectedVideoDevice(const std::string& name);
  std::string GetSelectedVideoDevice() const;
  // From the option set: a new camera name takes effect at the next Start.
  virtual void OnConfigChanged(const std::string& name, const QVObj& value);
  bool IsCapturing() const { return m_bEnable; }

 private:
  std::optional<qvplatform::CameraDeviceInfo> GetSelectedDevice();
  std::optional<qvplatform::CameraDeviceInfo> ChooseDevice();
  void ResourceImageInit();
  void OnCameraFrame(const qvplatform::CameraFrame& frame);
  void OnCameraEnd(const std::string& reason);
  bool CopyNewestFrame(PixelBuffer* destination, QVSRect drawing);
  void DrawPicture(const CamLatestFrame::Picture& picture, PixelBuffer* destination, QVSRect drawing, int areaWidth,
                   int areaHeight);
  void TrackRowPitch(uint32_t rowPitch);
  void DrawNoCamera(PixelBuffer* destination, int areaWidth, int areaHeight);

  const std::shared_ptr<qvplatform::CameraSystem> m_pCameras;
  std::unique_ptr<qvplatform::CameraDevice> m_pCaptureDevice;
  CamLatestFrame m_Frames;
  CamPlaceholderImage m_ResImage;
  std::unique_ptr<MacVideoFrameBufferList> m_pFBList;
  // The copying thread's: made again only when a size changes.
  BilinearScaler m_Scaler;
  int m_ScaledFrom[2] = {0, 0};
  int m_ScaledTo[2] = {0, 0};
  // The row pitch last announced; the stage reads it during the signal.
  uint32_t m_RowPitch = 0;
  int m_ImageWidth = kDefaultWidth;
  int m_ImageHeight = kDefaultHeight;
  uint32_t m_ImageFormat = kPixelFormatBGRA;
  // Set by Start and Stop on the stage's thread, read by the copies;
  // m_bCameraLost is set by the camera's thread when the camera fails.
  std::atomic<bool> m_bEnable{false};
  std::atomic<bool> m_bCameraLost{false};
  bool m_bAttached = false;
  // Guards m_SelectedDeviceName: the option set writes it on the posting
  // thread while Start reads it.
  mutable std::mutex m_NameMutex;
  std::string m_SelectedDeviceName;
};

#endif  // QVCAM_MACCAMVIDEOFRAMEREADER_H_
