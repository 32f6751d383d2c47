/*
 * Encodes pictures on a worker thread, cut into horizontal stripes that run in parallel through
 * functions loaded from a bridge library. OnDataReady leaves a picture pointer and wakes the
 * worker, which first applies waiting configuration records, then has the filter convert the
 * picture into planes shared by all stripes. The worker encodes stripe 0 while helper threads
 * encode the others, and each result leaves on SignalDataReady. Encoders and planes exist from an
 * Open record until the next release; pictures arriving outside that span are skipped. Init must
 * succeed before the worker starts, and the owner calls PreStop before destroying the object.
 */
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <new>
#include <thread>

#include "QVPlayer/QVFeatureBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSBulletinBoard.h"
#include "QVVideoStream/VideoStreamProducer/VSPFilter.h"
#include "QVVideoStream/VideoStreamProducer/VSPayloads.h"
#include "QVVideoStream/VideoStreamProducer/VSVideoEncoderx264Configuration.h"
#include "QVVideoStream/VideoStreamProducer/x264EncoderHelperThread.h"
#include "base/LogMessage.h"
#include "base/MessageData.h"
#include "common/FacilityRegistry.h"
#include "common/QVSocket/QVUtilities.h"

namespace {

constexpr uint32_t kDefaultStripeRate = 5000;  // kbit/s for all stripes without a bit rate
constexpr int kPreStopLogIntervalMs = 1000;

}  // namespace

VSVideoEncoderx264::VSVideoEncoderx264() : VSVideoEncoderx264(DefaultBridgePath()) {}

VSVideoEncoderx264::VSVideoEncoderx264(const std::string& bridgePath)
    : m_BridgePath(bridgePath), m_State(kState_Created) {}

VSVideoEncoderx264::~VSVideoEncoderx264() {
  // The order matters: helper threads use the instances, and the instances are freed through
  // functions of the library that is closed last. All three steps may be repeated, so it does no
  // harm that DoWork has usually done the first two.
  StopStripeThreads();
  ReleaseInstances();
  CloseBridge();
}

std::string VSVideoEncoderx264::DefaultBridgePath() {
  char path[PATH_MAX];
  const ssize_t size = readlink("/proc/self/exe", path, sizeof(path) - 1);
  // If the link cannot be read, the bare file name is returned and dlopen looks for it on its
  // usual search path.
  if (size <= 0) return kQVx264BridgeFileName;
  // readlink writes no terminating zero, so the length is passed on. From /opt/app/player the part
  // up to the last slash, /opt/app/, is kept.
  const std::string executable(path, static_cast<size_t>(size));
  return executable.substr(0, executable.rfind('/') + 1) + kQVx264BridgeFileName;
}

bool VSVideoEncoderx264::Init() {
  m_State = kState_Initialised;
  m_bReconfigured = false;
  // When a later step of Init fails, the library stays open until the destructor closes it.
  if (!OpenBridge()) return false;
  m_pBoard = static_cast<VSBulletinBoard*>(FacilityRegistry::Instance()->GetObject(VSBulletinBoard::kObjectName));
  if (m_pBoard == nullptr || m_pBoard->m_pFeatureBoard == nullptr) {
    LOG(LS_ERROR) << "VSVideoEncoderx264::Init: no " << VSBulletinBoard::kObjectName;
    return false;
  }
  m_ProcessorCount = static_cast<unsigned>(GetCpuCount());
  // Allows one and a half tries per processor, rounded down: 8 processors give 12. With an unknown
  // count the limit keeps its initial value.
  if (m_ProcessorCount != 0) m_RetryLimit = static_cast<unsigned>(m_ProcessorCount * 1.5);

  const int stripes = m_pBoard->m_pFeatureBoard->m_VideoStreams;
  // One stripe per video sub-stream, of which there are at most four; the
  // bit rate is divided by the count.
  if (stripes < 1 || stripes > kMaxStripes) {
    LOG(LS_ERROR) << "VSVideoEncoderx264::Init: cannot encode " << stripes << " stripes";
    return false;
  }
  m_StripeCount = static_cast<unsigned>(stripes);
  // The trailing parentheses set every entry to null, which ReleaseInstances and EncodeStripe take
  // to mean that the stripe has no encoder.
  m_Instances.reset(new (std::nothrow) tX264Instance*[m_StripeCount]());
  return m_Instances != nullptr;
}

bool VSVideoEncoderx264::OpenBridge() {
  // RTLD_NOW makes unresolved symbols of the library fail here and not at the first call in the
  // middle of a run.
  m_hLibrary = dlopen(m_BridgePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_hLibrary == nullptr) {
    const int error = errno;
    const char* reason = dlerror();
    LOG(LS_ERROR) << "LoadLibrary fail: " << error << "(" << error << ") " << (reason ? reason : "");
    return false;
  }
  if (!ResolveEntryPoints()) {
    CloseBridge();
    return false;
  }
  return true;
}

bool VSVideoEncoderx264::ResolveEntryPoints() {
  // The search goes on after a missing name, so the log lists all of them. One missing name is
  // enough for OpenBridge to close the library again.
  bool complete = true;
  auto resolve = [&](auto* function, const char* name) {
    *function = reinterpret_cast<std::remove_reference_t<decltype(*function)>>(dlsym(m_hLibrary, name));
    if (*function == nullptr) {
      LOG(LS_ERROR) << "LoadLibrary fail: " << m_BridgePath << " lacks " << name;
      complete = false;
    }
  };
  resolve(&m_Bridge.init, "QVx264BridgeInit");
  resolve(&m_Bridge.alloc, "QVx264BridgeAlloc");
  resolve(&m_Bridge.free, "QVx264BridgeFree");
  resolve(&m_Bridge.setPlaneBuffer, "QVx264BridgeSetPlaneBuffer");
  resolve(&m_Bridge.getPlaneAddr, "QVx264BridgeGetPlaneAddr");
  resolve(&m_Bridge.encodeFrame, "QVx264BridgeEncodeFrame");
  resolve(&m_Bridge.memMalloc, "QVx264BridgeMemMalloc");
  resolve(&m_Bridge.memFree, "QVx264BridgeMemFree");
  return complete;
}

void VSVideoEncoderx264::CloseBridge() {
  if (m_hLibrary != nullptr) dlclose(m_hLibrary);
  m_hLibrary = nullptr;
  // The addresses become invalid with dlclose, so they are cleared together with the handle.
  m_Bridge = BridgeEntryPoints();
}

void VSVideoEncoderx264::OnDataReady(int kind, void* picture) {
  // There is one slot and no queue: a picture the worker has not yet taken is replaced by the
  // newer one. Pointer and flag are stored before the event is set, so the woken worker sees both.
  m_pCurrentPicture = picture;
  if (kind & 0xF0) m_bReconfigured = true;
  m_FrameEvent.Set();
}

void VSVideoEncoderx264::OnDataRequest(int kind, void* payload) { SignalDataRequest(kind, nullptr); }

void VSVideoEncoderx264::OnReconfig(tVideoConfig* config) {
  // The sender may change its record once the call returns, so both routes below work on a copy.
  std::unique_ptr<tVideoConfig> copy(new (std::nothrow) tVideoConfig(*config));
  if (!copy) {
    LOG(LS_ERROR) << "VSVideoEncoderx264::OnReconfig: no memory for the record";
    return;
  }
  // A row-pitch record waits in its own queue for the picture flagged as reconfigured; applied
  // earlier, it would make the filter misread pictures that still have the old pitch. Records of
  // other kinds are posted to the worker.
  if (copy->kind == kVideoConfig_RowPitch) {
    std::lock_guard<std::mutex> lock(m_RowPitchMutex);
    m_RowPitchQueue.push_back(std::move(copy));
    return;
  }
  worker()->Post(this, kMsgReconfig, new talk_base::ScopedMessageData<tVideoConfig>(copy.release()));
}

void VSVideoEncoderx264::PreStop() {
  // Only a running worker has a loop to leave.
  int expected = kState_Running;
  // In any other state the call returns at once, since no loop would set m_StoppedEvent and the
  // wait below would not end.
  if (!m_State.compare_exchange_strong(expected, kState_Stopping)) return;
  m_FrameEvent.Set();
  // There is no upper limit; the interval only spaces the log lines. When the wait ends, the
  // worker has stopped the helper threads and released the encoders.
  while (!m_StoppedEvent.Wait(kPreStopLogIntervalMs)) {
    LOG(LS_INFO) << "dovrek: VSVideoEncoderx264::PreStop - m_State != kState_Stopped";
  }
}

void VSVideoEncoderx264::OnWorkStart() {
  MakeStripeThreads();
  m_pCurrentPicture = nullptr;
  // Set last, because PreStop and the loop in DoWork act only on this state.
  m_State = kState_Running;
}

void VSVideoEncoderx264::OnWorkStop() {
  m_State = kState_Stopped;
  m_StopEvent.Set();
  // A worker still waiting for a picture must see the state too.
  m_FrameEvent.Set();
}

void VSVideoEncoderx264::OnWorkDone() {
  LOG(LS_INFO) << "VS Video Encoder Stop encoding frame...";
  LOG(LS_INFO) << "Video Encoder exiting";
  SignalStateChanged(this, kState_Exiting);
}

void VSVideoEncoderx264::DoWork() {
  LOG(LS_INFO) << "Thread ID for Video encoder:" << std::this_thread::get_id();
  StartStripeThreads();
  while (m_State.load() == kState_Running) {
    m_FrameEvent.Wait(-1);
    // Stopping sets the same event as a new picture, so the state is tested again after each wake.
    if (m_State.load() != kState_Running) break;
    ContinueWork();  // geometry records run here, between pictures
    // This runs before the picture is taken, so that the new pitch already holds for the picture
    // that announced it.
    if (m_bReconfigured.exchange(false)) TakeRowPitchRecord();
    // The exchange takes each picture once; a wake without a new picture finds null and waits
    // again.
    void* picture = m_pCurrentPicture.exchange(nullptr);
    if (picture == nullptr) continue;
    FilterPicture(picture);
    if (!EncodePicture()) {
      LOG(LS_INFO) << "Encode video frame fail";
      break;
    }
  }
  // Helper threads end before the encoders they work on are freed.
  StopStripeThreads();
  ReleaseInstances();
  // The old state tells why the loop ended: Stopping means that PreStop is waiting, Running that
  // an encoding failure broke the loop.
  const int previous = m_State.exchange(kState_Stopped);
  m_StoppedEvent.Set();
  // After PreStop the owner destroys the worker next; returning before that
  // would report an exit that nobody needs.
  if (previous == kState_Stopping) m_StopEvent.Wait(-1);
}

void VSVideoEncoderx264::TakeRowPitchRecord() {
  std::unique_ptr<tVideoConfig> record;
  {
    std::lock_guard<std::mutex> lock(m_RowPitchMutex);
    if (m_RowPitchQueue.empty()) return;
    // Taken out under the lock but handed to the filter after it, so that OnReconfig is not held
    // up by the filter. Each flagged picture consumes one record.
    record = std::move(m_RowPitchQueue.front());
    m_RowPitchQueue.pop_front();
  }
  if (record->kind == kVideoConfig_RowPitch && m_pFilter != nullptr) m_pFilter->OnReconfig(record.get());
}

void VSVideoEncoderx264::FilterPicture(void* picture) {
  if (m_pFilter == nullptr || m_pPlaneTable == nullptr) {
    // Nowhere to put the picture; the reader still gets its go-ahead.
    SignalDataRequest(kVSKind_Picture, nullptr);
    return;
  }
  // The filter's request reaches the reader through OnDataRequest as soon as
  // the picture has been read, so capture overlaps the encoding.
  m_pFilter->Filter(m_pBoard->m_PixelDepth, picture, m_pPlaneTable);
}

bool VSVideoEncoderx264::EncodePicture() {
  // Having no encoders is not a failure: the picture is skipped and the loop goes on until an Open
  // record arrives.
  if (!HasInstances() || m_pFilter == nullptr) return true;
  for (x264EncoderHelperThread* thread : m_StripeThreads) thread->StartPicture();
  const int size = EncodeStripe(0);
  // WaitPictureDone stands to the left of the && so that it is called for each thread, even after
  // another stripe has failed.
  bool stripesDone = true;
  // Every stripe is finished before the planes are filled again.
  for (x264EncoderHelperThread* thread : m_StripeThreads) stripesDone = thread->WaitPictureDone() && stripesDone;
  if (size < 0 || !stripesDone) return false;
  m_TotalBytes += static_cast<uint64_t>(size);
  return true;
}

int VSVideoEncoderx264::EncodeStripe(unsigned index) {
  tX264Instance* instance = m_Instances[index];
  // A stripe without an encoder counts as done with 0 bytes.
  if (instance == nullptr) return 0;
  m_Bridge.encodeFrame(instance);
  // The bridge may hold a picture back while its threads work; each picture
  // gets the whole allowance.
  unsigned retries = 0;
  while (instance->outputSize <= 0) {
    // The test precedes the increment, so a limit of 12 allows 13 repeats after the first call
    // before the stripe is given up and the run ends.
    if (retries > m_RetryLimit) {
      LOG(LS_ERROR) << "Encode_Frame: Fatal error!!! Stop Encoding!! FrameSize=" << 0 << ", Delay=" << m_RetryLimit;
      return -1;
    }
    ++retries;
    LOG(LS_INFO) << "Encode_Frame: frame delay for threading #" << retries << "/#" << m_RetryLimit;
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetrySleepMs));
    m_Bridge.encodeFrame(instance);
  }
  // The record lies on the stack and points into the instance's output, so receivers must finish
  // with it during the signal.
  tEncodedStripe stripe{index, static_cast<uint32_t>(instance->outputSize), instance->output,
                        static_cast<uint64_t>(instance->keyFrame)};
  SignalDataReady(kVSKind_Picture, &stripe);
  // Counted at stripe 0 alone, which makes it a count of pictures and not of stripes.
  if (index == 0) ++m_pBoard->m_SentFrames;
  return instance->outputSize;
}

void VSVideoEncoderx264::OnMessage(talk_base::Message* message) {
  VSVideoEncoder::OnMessage(message);
  if (message->message_id != kMsgReconfig) return;
  auto* data = static_cast<talk_base::ScopedMessageData<tVideoConfig>*>(message->pdata);
  HandleReconfig(data->data().get());
  // The message owns the copy made in OnReconfig. It is deleted here, and pdata is cleared so that
  // no stale pointer stays behind.
  delete data;
  message->pdata = nullptr;
}

void VSVideoEncoderx264::HandleReconfig(tVideoConfig* config) {
  // The filter learns the new geometry first; AllocateInstances then gives it the matching planes.
  // With kind 3 the old encoders go before the new ones open, while kind 2 alone leaves none.
  SignalFilterConfig(config);
  if (config->kind & kVideoConfig_Release) ReleaseInstances();
  if (config->kind & kVideoConfig_Open) OpenEncoders(*config);
}

void VSVideoEncoderx264::OpenEncoders(const tVideoConfig& config) {
  // Opening over open encoders would lose them and their planes.
  ReleaseInstances();
  tX264Param param = MakeParam(config);
  // Rates and flags have to be set before AllocateInstances, as the alloc call takes only sizes.
  m_Bridge.init(&param);
  // An external buffer is used only when the destination has the current size. A change from
  // 1280x720 to 960x540 gets memory from the bridge.
  const bool sameSize = config.dstWidth == config.curWidth && config.dstHeight == config.curHeight;
  uint8_t* external = sameSize ? static_cast<uint8_t*>(config.planeBuffer) : nullptr;
  AllocateInstances(static_cast<int>(config.dstWidth), static_cast<int>(config.dstHeight), external);
}

tX264Param VSVideoEncoderx264::MakeParam(const tVideoConfig& config) const {
  tX264Param param{};
  param.width = static_cast<int32_t>(config.dstWidth);
  param.height = static_cast<int32_t>(config.dstHeight);
  param.frameRateNum = m_pBoard->m_PictureRate.PerSecond();
  if (config.bitRate != 0) {
    // The limits apply per stripe: 4000 kbit/s over two stripes gives 2000 each, and without a
    // stated buffer size a buffer of 1000. Init made sure that the count is not zero.
    const uint32_t stripeRate = config.bitRate / m_StripeCount;
    param.vbvMaxBitrate = static_cast<int32_t>(stripeRate);
    param.vbvBufferSize =
        static_cast<int32_t>(config.bufferSize != 0 ? config.bufferSize / m_StripeCount : stripeRate / 2);
  } else {
    param.vbvMaxBitrate = static_cast<int32_t>(kDefaultStripeRate / m_StripeCount);
    param.vbvBufferSize = 0;
  }
  VSVideoEncoderx264Configuration::Instance()->ApplyTo(&param, static_cast<float>(m_pBoard->m_RateFactor));
  // After the options, which replace the flags: no option may state a rate
  // the reader does not hold.
  if (!m_pBoard->m_PictureRate.IsPaced()) param.flags |= kX264Flag_RateNotFixed;
  return param;
}

int VSVideoEncoderx264::AllocateInstances(int width, int height, uint8_t* external) {
  const int stripes = static_cast<int>(m_StripeCount);
  // Rounded down to even, because a chroma row of I420 covers two luma rows. The last stripe takes
  // the remainder: 1050 rows in four stripes give 262, 262, 262 and 264.
  const int regularHeight = (height / stripes) & ~1;
  for (int i = 0; i < stripes; ++i) {
    const int stripeHeight = i == stripes - 1 ? height - (stripes - 1) * regularHeight : regularHeight;
    tX264Instance* instance = m_Bridge.alloc(width, stripeHeight, regularHeight);
    if (instance == nullptr) {
      LOG(LS_ERROR) << "VSVideoEncoderx264: no encoder for stripe " << i << " of " << width << "x" << height;
      // A picture with a stripe missing is of no use, so the encoders already made are freed too.
      ReleaseInstances();
      return -1;
    }
    instance->stripeIndex = i;
    m_Instances[i] = instance;
  }
  if (!AllocatePlaneBuffer(width, height, external)) {
    LOG(LS_ERROR) << "VSVideoEncoderx264: no plane buffer for " << width << "x" << height;
    ReleaseInstances();
    return -1;
  }
  AssignPlanes(width, height, regularHeight);
  m_Width = width;
  m_Height = height;
  return 0;
}

bool VSVideoEncoderx264::AllocatePlaneBuffer(int width, int height, uint8_t* external) {
  if (external != nullptr) {
    // The buffer still belongs to whoever supplied it; m_bOwnsBuffer keeps ReleaseInstances from
    // freeing it.
    m_pPlaneBuffer = external;
    m_bOwnsBuffer = false;
    return true;
  }
  const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
  // I420 needs one and a half bytes per pixel: 1280x720 takes 1382400 bytes.
  m_pPlaneBuffer = static_cast<uint8_t*>(m_Bridge.memMalloc(area / 2 * 3));
  m_bOwnsBuffer = true;
  return m_pPlaneBuffer != nullptr;
}

void VSVideoEncoderx264::AssignPlanes(int width, int height, int regularHeight) {
  // All stripes are consecutive slices of one I420 picture.
  const size_t area = static_cast<size_t>(width) * static_cast<size_t>(height);
  // For 1280x720 in two stripes the step is 460800. Stripe 1 then starts at 460800 in luma, at
  // 921600 + 115200 = 1036800 in the first chroma plane and 230400 further in the second.
  const size_t lumaStep = static_cast<size_t>(regularHeight) * static_cast<size_t>(width);
  uint8_t* luma = m_pPlaneBuffer;
  uint8_t* cb = m_pPlaneBuffer + area;
  for (unsigned i = 0; i < m_StripeCount; ++i) {
    m_Bridge.setPlaneBuffer(m_Instances[i], 0, luma);
    m_Bridge.setPlaneBuffer(m_Instances[i], 1, cb);
    m_Bridge.setPlaneBuffer(m_Instances[i], 2, cb + area / 4);
    luma += lumaStep;
    cb += lumaStep / 4;
  }
  // Stripe 0 begins where the planes begin, so its table serves the filter as the address of the
  // whole picture.
  m_pPlaneTable = m_Bridge.getPlaneAddr(m_Instances[0]);
  if (m_pFilter != nullptr) m_pFilter->SetDestination(m_pPlaneTable);
}

void VSVideoEncoderx264::ReleaseInstances() {
  // Cleared first, so that FilterPicture finds no destination once the planes are gone. Encoders
  // are freed before the memory their planes point into.
  m_pPlaneTable = nullptr;
  if (m_Instances) {
    for (unsigned i = 0; i < m_StripeCount; ++i) {
      if (m_Instances[i] != nullptr) m_Bridge.free(m_Instances[i]);
      m_Instances[i] = nullptr;
    }
  }
  if (m_bOwnsBuffer && m_pPlaneBuffer != nullptr) m_Bridge.memFree(m_pPlaneBuffer);
  m_pPlaneBuffer = nullptr;
  m_Width = m_Height = 0;
}

void VSVideoEncoderx264::MakeStripeThreads() {
  // Starts at 1 because the worker encodes stripe 0 itself; with a single stripe no thread is
  // made.
  for (unsigned i = 1; i < m_StripeCount; ++i) {
    x264EncoderHelperThread* thread = new (std::nothrow) x264EncoderHelperThread(i, this);
    if (thread == nullptr) continue;
    if (thread->Init()) {
      m_StripeThreads.push_back(thread);
    } else {
      thread->Destroy(true);
    }
  }
}

void VSVideoEncoderx264::StartStripeThreads() {
  for (x264EncoderHelperThread* thread : m_StripeThreads) thread->Start();
}

void VSVideoEncoderx264::StopStripeThreads() {
  for (x264EncoderHelperThread* thread : m_StripeThreads) thread->Destroy(true);
  // The objects are gone after Destroy, so the pointers must go as well; a second call then finds
  // an empty list.
  m_StripeThreads.clear();
}
