/*
 * Takes BGRA pictures from a capture device and copies the newest one into buffers the caller
 * supplies. Start chooses and opens a camera and gives it two callbacks: OnCameraFrame stores
 * pictures in m_Frames, and OnCameraEnd marks the camera as lost. Both Capture calls meet in
 * CopyNewestFrame, which draws the newest picture, or the placeholder when the camera is off or
 * lost; DrawPicture copies rows or scales. Size and format can be set only while the camera is
 * off. The Capture calls belong on one thread, since m_Frames tracks a single slot being read.
 */
#include "QVCam/MacCamVideoFrameReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "QVCam/MacCamVideoFrameReaderConfig.h"
#include "QVVideoStream/VideoStreamProducer/PixelBuffer.h"
#include "QVVideoStream/VideoStreamProducer/MacVideoFrameBuffer.h"
#include "base/LogMessage.h"
#include "platform/camera/SystemV4L2DeviceIo.h"
#include "platform/camera/V4L2CameraSystem.h"

namespace {

constexpr int kBytesPerPixel = 4;

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The drawing rectangle when it lies wholly inside the destination, else an
// empty area: the picture then goes to the top left.
Area DrawingArea(const PixelBuffer& destination, QVSRect drawing) {
  // Negated as a whole so that a NaN, which fails every comparison, gives the empty area too.
  if (!(drawing.x >= 0 && drawing.y >= 0 && drawing.width >= 1 && drawing.height >= 1)) return {};
  if (drawing.x + drawing.width > destination.GetWidth() || drawing.y + drawing.height > destination.GetHeight())
    return {};
  // Cutting off fractions cannot move the area outside the destination, and a width of at least 1
  // stays above 0, which DrawPicture takes as the sign of a usable area.
  return Area{static_cast<int>(drawing.x), static_cast<int>(drawing.y), static_cast<int>(drawing.width),
              static_cast<int>(drawing.height)};
}

void ZeroArea(PixelBuffer* destination, int width, int height) {
  // A negative width would turn into a huge byte count below.
  if (width <= 0) return;
  for (int y = 0; y < height; ++y) std::memset(destination->GetRow(y), 0, static_cast<size_t>(width) * kBytesPerPixel);
}

}  // namespace

MacCamVideoFrameReader::MacCamVideoFrameReader()
    : MacCamVideoFrameReader(
          std::make_shared<qvplatform::V4L2CameraSystem>(std::make_shared<qvplatform::SystemV4L2DeviceIo>())) {}

MacCamVideoFrameReader::MacCamVideoFrameReader(std::shared_ptr<qvplatform::CameraSystem> cameras)
    : m_pCameras(std::move(cameras)) {}

MacCamVideoFrameReader::~MacCamVideoFrameReader() {
  if (m_bAttached) MacCamVideoFrameReaderConfig::Instance().DetachReader(this);
  // The device's callbacks hold a bare `this`, so capture is stopped before the members go.
  Stop();
}

bool MacCamVideoFrameReader::Init() {
  MacCamVideoFrameReaderConfig& config = MacCamVideoFrameReaderConfig::Instance();
  config.AttachReader(this);
  m_bAttached = true;
  SetSelectedVideoDevice(config.GetText(MacCamVideoFrameReaderConfig::kVideoSource));
  ResourceImageInit();
  m_pFBList = std::make_unique<MacVideoFrameBufferList>();
  return true;
}

void MacCamVideoFrameReader::ResourceImageInit() {
  const std::string folder =
      MacCamVideoFrameReaderConfig::Instance().GetText(MacCamVideoFrameReaderConfig::kDataFolder);
  // The result is not looked at: without the picture, DrawNoCamera just leaves the area zeroed.
  m_ResImage.Load(folder + "/" + kPlaceholderFile);
}

std::optional<qvplatform::CameraDeviceInfo> MacCamVideoFrameReader::GetSelectedDevice() {
  const std::string name = GetSelectedVideoDevice();
  for (const qvplatform::CameraDeviceInfo& device : m_pCameras->Devices()) {
    // The whole name must match; of two cameras with the same name the first listed is taken.
    if (device.name == name) return device;
  }
  return std::nullopt;
}

// The chosen camera, else the system's default (the first listed).
std::optional<qvplatform::CameraDeviceInfo> MacCamVideoFrameReader::ChooseDevice() {
  std::optional<qvplatform::CameraDeviceInfo> device;
  // A chosen camera that is not listed does not fail Start; the first listed one is used instead.
  if (!GetSelectedVideoDevice().empty()) device = GetSelectedDevice();
  if (device) return device;
  const std::vector<qvplatform::CameraDeviceInfo> devices = m_pCameras->Devices();
  if (!devices.empty()) device = devices.front();
  return device;
}

void MacCamVideoFrameReader::Start() {
  if (m_bEnable) return;
  const std::optional<qvplatform::CameraDeviceInfo> device = ChooseDevice();
  std::string error;
  // With no camera at all the pointer is still null here, since Stop and the failing paths below
  // reset it, and `error` stays empty.
  if (device) m_pCaptureDevice = m_pCameras->Open(device->id, &error);
  if (!m_pCaptureDevice) {
    LOG(LS_INFO) << "MacCamVideoFrameReader::Start: capture device open failed. " << error;
    return;
  }
  if (m_ImageFormat != kPixelFormatBGRA) {
    LOG(LS_ERROR) << "MacCamVideoFrameReader::Start: the camera delivers BGRA only, not " << std::hex
                  << m_ImageFormat;
    m_pCaptureDevice.reset();
    return;
  }
  // Both are reset before the device starts: its callbacks may run from then on, and a later reset
  // could lose the first picture or the report of a lost camera.
  m_Frames.Clear();
  m_bCameraLost = false;
  const bool started = m_pCaptureDevice->Start(
      {m_ImageWidth, m_ImageHeight}, [this](const qvplatform::CameraFrame& frame) { OnCameraFrame(frame); },
      [this](const std::string& reason) { OnCameraEnd(reason); });
  if (!started) {
    LOG(LS_INFO) << "MacCamVideoFrameReader::Start: capture session start failed.";
    m_pCaptureDevice.reset();
    return;
  }
  m_bEnable = true;
  LOG(LS_INFO) << "MacCamVideoFrameReader::Start: open camera succeed.";
}

void MacCamVideoFrameReader::Stop() {
  LOG(LS_INFO) << "MacCamVideoFrameReader::Stop: close camera ...";
  if (!m_bEnable) return;
  LOG(LS_INFO) << "MacCamVideoFrameReader::Stop: Session stopRunning ...";
  m_pCaptureDevice->Stop();
  m_pCaptureDevice.reset();
  m_bEnable = false;
  m_Frames.Clear();
  LOG(LS_INFO) << "MacCamVideoFrameReader::Stop: close camera succeed.";
}

QVSRect MacCamVideoFrameReader::GetFrameSize() {
  return QVSRect{0, 0, static_cast<float>(m_ImageWidth), static_cast<float>(m_ImageHeight)};
}

void MacCamVideoFrameReader::OnCameraFrame(const qvplatform::CameraFrame& frame) {
  CamLatestFrame::Picture& picture = m_Frames.BeginWrite();
  // Whole rows with any padding: 2560 bytes per row and 480 rows make 1228800 bytes.
  const size_t bytes = static_cast<size_t>(frame.bytesPerRow) * static_cast<size_t>(frame.height);
  // Grows only when the camera's size changes, never per picture.
  if (picture.pixels.size() != bytes) picture.pixels.resize(bytes);
  std::memcpy(picture.pixels.data(), frame.pixels, bytes);
  picture.width = frame.width;
  picture.height = frame.height;
  picture.bytesPerRow = frame.bytesPerRow;
  m_Frames.Publish();
}

void MacCamVideoFrameReader::OnCameraEnd(const std::string& reason) {
  LOG(LS_ERROR) << "MacCamVideoFrameReader: the camera stopped: " << reason;
  // Only the flag changes. m_bEnable stays true and the device is kept, so Start does nothing
  // until Stop has been called.
  m_bCameraLost = true;
}

bool MacCamVideoFrameReader::CaptureFrameToPixelBuffer(PixelBuffer* buffer, QVSRect, QVSRect, QVSRect drwRect) {
  // False does not mean an untouched buffer: with the camera off or lost the placeholder has been
  // drawn and the call still reports failure.
  const bool copied = CopyNewestFrame(buffer, drwRect);
  if (!copied) LOG(LS_INFO) << "MacCamVideoFrameReader::CaptureFrameToPixelBuffer: VideoFrameReader - Read frame error!";
  return copied;
}

bool MacCamVideoFrameReader::CaptureFrameToFrameBuffer(VSFrameBuffer* buffer, QVSRect, QVSRect, QVSRect drwRect) {
  // Null for a null buffer or another kind of frame buffer; both end as a failed copy.
  auto* frameBuffer = dynamic_cast<MacVideoFrameBuffer*>(buffer);
  // The buffers' rows are aligned, wider than the picture: whoever reads
  // them must know the pitch before the picture goes on.
  if (frameBuffer != nullptr) TrackRowPitch(static_cast<uint32_t>(frameBuffer->GetBytesPerRow()));
  const bool copied = frameBuffer != nullptr && CopyNewestFrame(frameBuffer->GetPixelBuffer(), drwRect);
  if (!copied) LOG(LS_INFO) << "MacCamVideoFrameReader::CaptureFrameToFrameBuffer: VideoFrameReader - Read frame error!";
  return copied;
}

void MacCamVideoFrameReader::DrawNoCamera(PixelBuffer* destination, int areaWidth, int areaHeight) {
  ZeroArea(destination, areaWidth, areaHeight);
  m_ResImage.DrawCentred(destination->GetBaseAddress(), destination->GetBytesPerRow(), areaWidth, areaHeight);
}

void MacCamVideoFrameReader::TrackRowPitch(uint32_t rowPitch) {
  if (rowPitch == m_RowPitch) return;
  m_RowPitch = rowPitch;
  LOG(LS_INFO) << "MacCamVideoFrameReader: row pitch " << m_RowPitch;
  // Sent only when the pitch differs from the last one seen. Handlers get the member's address, so
  // the new value is stored first.
  SignalReconfig(kVFR_RowPitchChanged, &m_RowPitch);
}

bool MacCamVideoFrameReader::CopyNewestFrame(PixelBuffer* destination, QVSRect drawing) {
  if (destination == nullptr || destination->GetBaseAddress() == nullptr) return false;
  // The smaller of the configured and the destination size: 640x480 into a 320x240 buffer gives
  // 320x240.
  const int areaWidth = std::min(m_ImageWidth, destination->GetWidth());
  const int areaHeight = std::min(m_ImageHeight, destination->GetHeight());
  if (!m_bEnable || m_bCameraLost) {
    DrawNoCamera(destination, areaWidth, areaHeight);
    return false;
  }
  const CamLatestFrame::Picture* picture = m_Frames.AcquireNewest();
  // No picture has come since Start: the destination stays as it was, and no Release is due
  // because nothing was acquired.
  if (picture == nullptr) return false;
  bool copied = false;
  // Zero width is ruled out before dividing. The whole-number division lets a little row padding
  // through: a width of 640 accepts 2560 to 3199 bytes per row.
  if (picture->width > 0 && picture->bytesPerRow / picture->width == kBytesPerPixel) {
    DrawPicture(*picture, destination, drawing, areaWidth, areaHeight);
    copied = true;
  } else {
    DrawNoCamera(destination, areaWidth, areaHeight);
  }
  // Comes after the drawing, because until then the capture thread must not reuse the slot.
  m_Frames.Release();
  return copied;
}

void MacCamVideoFrameReader::DrawPicture(const CamLatestFrame::Picture& picture, PixelBuffer* destination,
                                         QVSRect drawing, int areaWidth, int areaHeight) {
  const Area area = DrawingArea(*destination, drawing);
  // An area of exactly the picture's size is a plain copy at its offset, and an empty one a copy
  // to the top left; only a different size needs the scaler.
  if (area.width > 0 && (area.width != picture.width || area.height != picture.height)) {
    if (m_ScaledFrom[0] != picture.width || m_ScaledFrom[1] != picture.height || m_ScaledTo[0] != area.width ||
        m_ScaledTo[1] != area.height) {
      // Forgotten before Configure, so that a failure is tried again with the next picture instead
      // of passing for a finished set-up.
      m_ScaledFrom[0] = m_ScaledFrom[1] = m_ScaledTo[0] = m_ScaledTo[1] = 0;
      if (!m_Scaler.Configure(picture.width, picture.height, area.width, area.height)) return;
      m_ScaledFrom[0] = picture.width;
      m_ScaledFrom[1] = picture.height;
      m_ScaledTo[0] = area.width;
      m_ScaledTo[1] = area.height;
    }
    m_Scaler.Scale(picture.pixels.data(), picture.bytesPerRow,
                   destination->GetRow(area.y) + static_cast<size_t>(area.x) * kBytesPerPixel,
                   destination->GetBytesPerRow());
    return;
  }
  // Rows one by one, each within both pictures' widths and pitches.
  const int rows = std::min(areaHeight - area.y, picture.height);
  // With an areaWidth of 640, a 320-wide picture at x 400 is cut to min(640 - 400, 320) = 240
  // columns.
  const int columns = std::min(areaWidth - area.x, picture.width);
  // An offset beyond the area makes these negative, which must not reach the unsigned sizes below.
  if (rows <= 0 || columns <= 0) return;
  const size_t rowBytes = static_cast<size_t>(columns) * kBytesPerPixel;
  for (int y = 0; y < rows; ++y) {
    std::memcpy(destination->GetRow(area.y + y) + static_cast<size_t>(area.x) * kBytesPerPixel,
                picture.pixels.data() + static_cast<size_t>(y) * picture.bytesPerRow, rowBytes);
  }
}

bool MacCamVideoFrameReader::SetImageSize(double width, double height) {
  // The device was started with this size, so it stays fixed until Stop.
  if (m_bEnable) {
    LOG(LS_INFO) << "MacCamVideoFrameReader::SetImageSize: camera had opened, set image size failed.";
    return false;
  }
  // Fractions are cut off, not rounded: 639.9 becomes 639.
  m_ImageWidth = static_cast<int>(width);
  m_ImageHeight = static_cast<int>(height);
  LOG(LS_INFO) << "MacCamVideoFrameReader::SetImageSize: set image size: w(" << width << "),h(" << height << ").";
  return true;
}

bool MacCamVideoFrameReader::SetImageFormat(uint32_t format) {
  if (m_bEnable) {
    LOG(LS_INFO) << "MacCamVideoFrameReader::SetImageFormat: camera had opened, set image format failed.";
    return false;
  }
  // Any format is stored here; Start is what refuses all but kPixelFormatBGRA.
  m_ImageFormat = format;
  LOG(LS_INFO) << "MacCamVideoFrameReader::SetImageFormat: set image format(" << std::hex << format << ").";
  return true;
}

void MacCamVideoFrameReader::SetSelectedVideoDevice(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_NameMutex);
  m_SelectedDeviceName = name;
}

std::string MacCamVideoFrameReader::GetSelectedVideoDevice() const {
  std::lock_guard<std::mutex> lock(m_NameMutex);
  return m_SelectedDeviceName;
}

void MacCamVideoFrameReader::OnConfigChanged(const std::string& name, const QVObj& value) {
  if (name != MacCamVideoFrameReaderConfig::kVideoSource) return;
  // A running camera is not switched: ChooseDevice reads the name at the next Start. A value that
  // is not text clears it, which selects the first listed camera.
  SetSelectedVideoDevice(value.GetType() == QVObj::TYPE_STRING ? value.GetString() : "");
}
