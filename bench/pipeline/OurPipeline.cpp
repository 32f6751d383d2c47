/*
 * Drives the encoder stage from memory and sends its output through the gate to sub-streams on
 * loopback. The constructor fills the boards and registers one, and Start connects the streams
 * before it builds and wires the stages. Each Feed then pushes a picture in and blocks until the
 * encoder's data request comes back through OnPictureRead, so one picture is in hand at a time.
 * Stop takes the encoder down first, then the gate, then the hub.
 */
#include "bench/pipeline/OurPipeline.h"

#include <chrono>

#include "QVPlayer/QVStreamType.h"
#include "base/SocketAddress.h"
#include "common/FacilityRegistry.h"

namespace qvbench {

OurPipeline::OurPipeline(int width, int height, int stripes, const VSPictureRate& rate) {
  m_Feature.m_Width = static_cast<unsigned>(width);
  m_Feature.m_Height = static_cast<unsigned>(height);
  m_Feature.m_VideoStreams = stripes;
  m_Feature.m_bHeadingVideoFrame = false;  // a pace word before every picture
  m_Board.m_pFeatureBoard = &m_Feature;
  m_Board.m_VideoStreams = stripes;
  m_Board.m_Width = static_cast<unsigned>(width);
  m_Board.m_Height = static_cast<unsigned>(height);
  m_Board.m_PixelDepth = 32;
  m_Board.m_PictureRate = rate;
  FacilityRegistry::Instance()->RegisterObject(VSBulletinBoard::kObjectName, &m_Board);
}

OurPipeline::~OurPipeline() {
  Stop();
  FacilityRegistry::Instance()->UnregisterObject(VSBulletinBoard::kObjectName);
}

bool ConnectVideoSubStreams(QVLanStreamHub* hub, const std::vector<int>& ports) {
  for (size_t i = 0; i < ports.size(); ++i) {
    int error = 0;
    const talk_base::SocketAddress receiver("127.0.0.1", ports[i]);
    if (hub->RequestConnectedStream(QVVideoSubStreamType(static_cast<int>(i)), receiver, &error) == nullptr) {
      return false;
    }
  }
  return true;
}

bool OurPipeline::Start(const std::vector<int>& ports) {
  if (!ConnectVideoSubStreams(&m_Hub, ports)) return false;
  m_pEncoder = new VSVideoEncoderx264;
  m_pEncoder->SetFilter(&m_Filter);
  // The cast makes both arguments name VSPFilter, as connect deduces a single class from the
  // object and the method.
  m_pEncoder->SignalFilterConfig.connect(static_cast<VSPFilter*>(&m_Filter), &VSPFilter::OnReconfig);
  m_Filter.SignalDataRequest.connect(m_pEncoder, &VSVideoEncoderx264::OnDataRequest);
  m_pEncoder->SignalDataRequest.connect(this, &OurPipeline::OnPictureRead);
  if (!m_pEncoder->Init() || !m_Gate.Init(true, true)) return false;
  m_Gate.SetStreamHub(&m_Hub);
  m_Gate.SignalReconfig.connect(m_pEncoder, &VSVideoEncoderx264::OnReconfig);
  m_pEncoder->SignalDataReady.connect(&m_Gate, &VSStreamingGate::OnDataReady);
  m_pEncoder->Start();
  return true;
}

bool OurPipeline::Feed(const void* bgra) {
  // The third call waits for a count of 3. If the filter has read the picture before the wait
  // begins, the predicate already holds and no wake-up is lost.
  const uint64_t target = ++m_PicturesFed;
  m_pEncoder->OnDataReady(kVSKind_Picture, const_cast<void*>(bgra));
  std::unique_lock<std::mutex> lock(m_Mutex);
  return m_Read.wait_for(lock, std::chrono::milliseconds(kWaitLimitMs), [&] { return m_PicturesRead >= target; });
}

void OurPipeline::OnPictureRead(int kind, void* payload) {
  std::lock_guard<std::mutex> lock(m_Mutex);
  ++m_PicturesRead;
  m_Read.notify_one();
}

void OurPipeline::Stop() {
  if (m_pEncoder != nullptr) {
    // Copied while the encoder still exists, because EncodedBytes() falls back to this field once
    // the pointer is null.
    m_EncodedBytes = m_pEncoder->GetTotalEncodedBytes();
    m_pEncoder->PreStop();
    m_pEncoder->Destroy(true);
    m_pEncoder = nullptr;
  }
  m_Gate.Stop();
  m_Hub.CloseAll();
}

}  // namespace qvbench
