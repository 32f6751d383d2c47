/*
 * Measures encoding and sending alone, by driving the encoder bridge directly with pictures
 * converted in advance. ReadyPlanes runs the filter over the whole pool in its constructor, so no
 * conversion falls into the timed loop. CeilingEncoder loads the bridge, creates one instance and
 * connects to the receiver in Open; Encode then points that instance at a picture's planes and
 * writes its output to the socket. Open must succeed before Encode, and Close or the destructor
 * ends the stream.
 */
#include "bench/pipeline/CeilingEncoder.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QVVideoStream/VideoStreamProducer/VSPVideoFilterIpp.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264.h"
#include "bench/pipeline/Bench.h"
#include "bench/pipeline/RunSupport.h"

namespace qvbench {

namespace {

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

}  // namespace

ReadyPlanes::ReadyPlanes(const FramePool& pool, int width, int height)
    : m_PictureBytes(static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 2) {
  tVideoConfig config{};
  config.srcWidth = static_cast<uint32_t>(pool.Width());
  config.srcHeight = static_cast<uint32_t>(pool.Height());
  config.dstWidth = static_cast<uint32_t>(width);
  config.dstHeight = static_cast<uint32_t>(height);
  config.pixelDepth = 32;
  // Source width over target width: a 1920 pool shrunk to 1280 gives 1.5.
  config.scale = width == pool.Width() ? 1.0f : static_cast<float>(pool.Width()) / static_cast<float>(width);
  config.kind = kVideoConfig_Open;
  VSPVideoFilterIpp filter;
  filter.SetConfig(&config);
  const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (int i = 0; i < pool.Count(); ++i) {
    std::vector<uint8_t> picture(m_PictureBytes);
    // Y takes `area` bytes and each chroma plane a quarter of that. At 1920x1080, Cb starts at
    // 2073600 and Cr at 2592000 of 3110400 bytes.
    uint8_t* planes[3] = {picture.data(), picture.data() + area, picture.data() + area + area / 4};
    filter.Filter(32, pool.Frame(i), planes);
    m_Pictures.push_back(std::move(picture));
  }
}

CeilingEncoder::~CeilingEncoder() {
  Close();
  // The instance goes before the library, because m_Free points into the library's code.
  if (m_Instance != nullptr) m_Free(m_Instance);
  if (m_Library != nullptr) dlclose(m_Library);
}

// Looks up every entry point and fails if one is missing, so later calls need no null checks.
bool CeilingEncoder::Resolve() {
  m_Init = reinterpret_cast<QVx264BridgeInitFn>(dlsym(m_Library, "QVx264BridgeInit"));
  m_Alloc = reinterpret_cast<QVx264BridgeAllocFn>(dlsym(m_Library, "QVx264BridgeAlloc"));
  m_Free = reinterpret_cast<QVx264BridgeFreeFn>(dlsym(m_Library, "QVx264BridgeFree"));
  m_SetPlane = reinterpret_cast<QVx264BridgeSetPlaneBufferFn>(dlsym(m_Library, "QVx264BridgeSetPlaneBuffer"));
  m_EncodeFrame = reinterpret_cast<QVx264BridgeEncodeFrameFn>(dlsym(m_Library, "QVx264BridgeEncodeFrame"));
  return m_Init && m_Alloc && m_Free && m_SetPlane && m_EncodeFrame;
}

bool CeilingEncoder::Open(int width, int height, const VSPictureRate& rate, int port) {
  // RTLD_NOW makes an unresolved function fail here rather than in the middle of a run. Whatever
  // Open has acquired when it fails stays in the members for the destructor to release.
  m_Library = dlopen(VSVideoEncoderx264::DefaultBridgePath().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_Library == nullptr || !Resolve()) return false;
  const tX264Param param = OurEncoderParam(width, height, rate);
  m_Init(&param);
  // One stripe: the whole picture is the stripe's regular height.
  m_Instance = m_Alloc(width, height, height);
  m_LumaBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
  m_Socket = ConnectLoopback(port);
  return m_Instance != nullptr && m_Socket >= 0;
}

bool CeilingEncoder::Encode(uint8_t* i420) {
  // The planes are handed over by address for each picture, so `i420` must stay valid until the
  // encode call returns.
  m_SetPlane(m_Instance, 0, i420);
  m_SetPlane(m_Instance, 1, i420 + m_LumaBytes);
  m_SetPlane(m_Instance, 2, i420 + m_LumaBytes + m_LumaBytes / 4);
  if (m_EncodeFrame(m_Instance) != 0) return false;
  // A picture for which the encoder gives no bytes counts as a success, and nothing is sent for
  // it.
  return m_Instance->outputSize <= 0 ||
         WriteAll(m_Socket, m_Instance->output, static_cast<size_t>(m_Instance->outputSize));
}

void CeilingEncoder::Close() {
  // The -1 set below makes a second call harmless, as when the destructor follows an explicit
  // Close.
  if (m_Socket < 0) return;
  close(m_Socket);
  m_Socket = -1;
}

}  // namespace qvbench
