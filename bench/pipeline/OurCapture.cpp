#include "bench/pipeline/OurCapture.h"

#include "QVDesktop/DesktopDisplayServices.h"
#include "QVVideoStream/VideoStreamProducer/GenericVRConfig.h"
#include "QVVideoStream/VideoStreamProducer/VideoStreamProducer.h"
#include "QVVideoStream/VideoStreamProducer/VideoStreamProducerConfiguration.h"
#include "bench/pipeline/OurPipeline.h"
#include "bench/pipeline/ProcessProbe.h"
#include "common/FacilityRegistry.h"
#include "common/NotificationManager.h"
#include "platform/display/DisplayServices.h"

namespace qvbench {

namespace {

// The desktop's filter: it reads the captured buffers at their row pitch.
constexpr const char* kDesktopFilter = "VSP_Filter_IPPPitch";

void PostOption(const char* key, const QVObj& value) {
  QVObjMap data;
  data["VALUE"] = value;
  NotificationManager::Instance()->PostNotification(key, data);
}

}  // namespace

bool StampedScreenReader::CaptureFrameToFrameBuffer(VSFrameBuffer* buffer, QVSRect dstRect, QVSRect srcRect,
                                                    QVSRect drwRect) {
  const int64_t start = NowNs();
  if (!VideoFrameReaderCG::CaptureFrameToFrameBuffer(buffer, dstRect, srcRect, drwRect)) return false;
  const int index = m_Count.load(std::memory_order_relaxed);
  if (static_cast<size_t>(index) < m_Starts.size()) m_Starts[static_cast<size_t>(index)] = start;
  m_Count.store(index + 1, std::memory_order_release);
  return true;
}

std::vector<int64_t> StampedScreenReader::Starts() const {
  const size_t count = std::min(static_cast<size_t>(m_Count.load(std::memory_order_acquire)), m_Starts.size());
  return std::vector<int64_t>(m_Starts.begin(), m_Starts.begin() + static_cast<long>(count));
}

OurCapture::OurCapture(int width, int height, int stripes, const VSPictureRate& rate, int capacity)
    : m_Rate(rate), m_Reader(capacity) {
  m_Feature.m_Width = static_cast<unsigned>(width);
  m_Feature.m_Height = static_cast<unsigned>(height);
  m_Feature.m_VideoStreams = stripes;
  m_Feature.m_FPS = rate.PerSecond();
  m_Feature.m_bHeadingVideoFrame = false;  // a pace word before every picture
  FacilityRegistry::Instance()->RegisterObject(QVFeatureBulletinBoard::kObjectName, &m_Feature);
}

OurCapture::~OurCapture() {
  Stop();
  FacilityRegistry::Instance()->UnregisterObject(QVFeatureBulletinBoard::kObjectName);
}

bool OurCapture::Start(const std::vector<int>& ports) {
  if (!ConnectVideoSubStreams(&m_Hub, ports)) return false;
  std::shared_ptr<qvplatform::DisplayServices> services = DesktopDisplayServices::Get();
  if (!services || !m_Reader.Init()) return false;
  // What the display controller tells the reader when a session starts.
  m_Reader.OnReconfigure(services->MainDisplay(), qvplatform::DisplayNotice::kSetMode);
  PostOption(VideoStreamProducerConfiguration::kFilter, QVObj(kDesktopFilter));
  // The session's rate setting, which the producer reads as it builds the
  // play: paced at the feature's rate, or 0, no pacing, the feature's rate
  // then the nominal one (what the desktop posts at its start).
  PostOption(GenericVRConfig::kVideoFPS, QVObj(static_cast<int32_t>(m_Rate.IsPaced() ? m_Rate.PerSecond() : 0)));
  m_pProducer = static_cast<QVVideoStreamer*>(FacilityRegistry::Instance()->Create(VideoStreamProducer::kFacilityName));
  if (m_pProducer == nullptr) return false;
  const bool built = m_pProducer->Init(&m_Reader, nullptr);
  PostOption(VideoStreamProducerConfiguration::kFilter, QVObj(VideoStreamProducerConfiguration::kDefault));
  if (!built) return false;
  m_pProducer->SetStreamHub(&m_Hub);
  m_pProducer->Start();
  return true;
}

void OurCapture::Stop() {
  if (m_pProducer != nullptr) m_pProducer->Stop();
  m_pProducer = nullptr;
  m_Hub.CloseAll();
}

}  // namespace qvbench
