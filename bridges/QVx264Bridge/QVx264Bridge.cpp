#include "bridges/QVx264Bridge/QVx264Bridge.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

extern "C" {
#include <x264.h>
}

#include "bridges/QVx264Bridge/SpsFixedRateFlag.h"

namespace {

// The output of a stream whose rate is not fixed, its sequence parameter sets
// rewritten; keeps its room from one key frame to the next.
struct RateNotFixedOutput {
  SpsFixedRateFlag sps;
  std::vector<uint8_t> bytes;
};

// The instance behind the public head; the head must stay first so that the
// pointer handed out is also the pointer to the whole.
struct BridgeInstance {
  tX264Instance head;
  x264_t* encoder;
  uint8_t* planes[3];
  int lumaPitch;
  int chromaPitch;
  int64_t nextPts;
  // Set for a stream whose rate is not fixed.
  RateNotFixedOutput* rateNotFixed;
};
static_assert(std::is_standard_layout<BridgeInstance>::value, "head must be at offset 0");

// For a caller that states no capture rate.
constexpr int kDefaultFramesPerSecond = 30;
constexpr size_t kBufferAlignment = 64;
constexpr const char* kPresetBySpeed[] = {"ultrafast", "superfast", "veryfast", "faster"};
constexpr const char* kProfileNames[] = {nullptr, "baseline", "main", "high"};
// Cores left to the capture of the next picture (see ThreadsFor).
constexpr int kCoresForCapture = 2;
// H.264 colour description codes (Rec. ITU-T H.264 table E-3 to E-5).
constexpr int kColourSmpte170M = 6;

std::mutex g_paramMutex;
tX264Param g_param = {};

tX264Param CurrentParam() {
  std::lock_guard<std::mutex> lock(g_paramMutex);
  return g_param;
}

BridgeInstance* FromHead(tX264Instance* instance) {
  return reinterpret_cast<BridgeInstance*>(instance);
}

const char* TuneFor(const tX264Param& param) {
  return param.tune == kX264Tune_ZeroLatencyFastDecode ? "zerolatency,fastdecode" : "zerolatency";
}

void ApplyRateControl(const tX264Param& param, x264_param_t* out) {
  if (param.rateControl == kX264RateControl_ConstantQP) {
    out->rc.i_rc_method = X264_RC_CQP;
    out->rc.i_qp_constant = std::clamp(param.qp, 0, 51);
  } else if (param.rateControl == kX264RateControl_AverageBitRate && param.bitRate > 0) {
    out->rc.i_rc_method = X264_RC_ABR;
    out->rc.i_bitrate = param.bitRate;
  } else {
    out->rc.i_rc_method = X264_RC_CRF;
    if (param.rfConstant > 0.0f) out->rc.f_rf_constant = std::min(param.rfConstant, 51.0f);
  }
  // x264 ignores a maximum rate without a buffer, so one is always given.
  if (param.vbvMaxBitrate > 0) {
    out->rc.i_vbv_max_bitrate = param.vbvMaxBitrate;
    out->rc.i_vbv_buffer_size =
        param.vbvBufferSize > 0 ? param.vbvBufferSize : std::max(1, param.vbvMaxBitrate / 2);
  }
  if (param.ipFactor > 0.0f) out->rc.f_ip_factor = param.ipFactor;
  if (param.pbFactor > 0.0f) out->rc.f_pb_factor = param.pbFactor;
}

void ApplyStreamShape(const tX264Param& param, int width, int height, x264_param_t* out) {
  out->i_width = width;
  out->i_height = height;
  out->i_csp = X264_CSP_I420;
  // The play's picture rate, which the rate control shares the bits out by.
  // A rate that is not fixed stays fixed-rate input all the same: x264's
  // variable-rate input holds every picture back until the next one has
  // come. Such a stream's sequence parameter sets are rewritten instead.
  const bool stated = param.frameRateNum > 0 && param.frameRateDen > 0;
  out->i_fps_num = static_cast<uint32_t>(stated ? param.frameRateNum : kDefaultFramesPerSecond);
  out->i_fps_den = static_cast<uint32_t>(stated ? param.frameRateDen : 1);
  out->b_vfr_input = 0;
  // Latency: every input gives its output at once. The tune says so already;
  // stated again so that no preset can bring delay back.
  out->i_bframe = 0;
  out->rc.i_lookahead = 0;
  out->i_sync_lookahead = 0;
  out->b_sliced_threads = 1;
  // A receiver may join at any key frame.
  out->b_annexb = 1;
  out->b_repeat_headers = 1;
  out->i_log_level = X264_LOG_WARNING;
  // The filter converts with the BT.601 matrix into limited range. Without a
  // colour description a decoder guesses, and for HD pictures it guesses
  // BT.709, which shifts every colour. SMPTE 170M is BT.601's matrix (the
  // same coefficients as BT.470 B/G) together with the BT.601 transfer curve;
  // BT.470 B/G would declare a 2.8 power law the pictures do not have.
  out->vui.b_fullrange = 0;
  out->vui.i_colorprim = kColourSmpte170M;
  out->vui.i_transfer = kColourSmpte170M;
  out->vui.i_colmatrix = kColourSmpte170M;
}

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

// The stripes of one picture are encoded at the same time, one instance
// each; every instance gets an equal share of the cores.
int StripesOf(const tX264Param& param, int regularHeight) {
  if (regularHeight <= 0 || param.height < regularHeight) return 1;
  return param.height / regularHeight;
}

// Sliced threads add no delay: each picture is cut into as many slices,
// encoded at once (x264 itself keeps a few rows in every slice). While a
// picture is encoded the next one is grabbed, and the display server copies
// it out, so those two keep a core each. Taking them too leaves every slice
// waiting for the slowest, and x264's rate control, which reads the other
// slices' running sizes, then starves some slices of bits.
int ThreadsFor(const tX264Param& param, int regularHeight) {
  if (param.nThread > 0) return param.nThread;
  return std::max(1, (UsableCores() - kCoresForCapture) / StripesOf(param, regularHeight));
}

bool BuildEncoderParam(const tX264Param& param, int width, int height, int regularHeight, x264_param_t* out) {
  const int speed = std::clamp(param.speed, static_cast<int32_t>(kX264Speed_Fastest),
                               static_cast<int32_t>(kX264Speed_Slowest));
  if (x264_param_default_preset(out, kPresetBySpeed[speed], TuneFor(param)) < 0) return false;
  ApplyStreamShape(param, width, height, out);
  ApplyRateControl(param, out);
  out->i_threads = ThreadsFor(param, regularHeight);
  if (param.intraRefresh != 0) out->b_intra_refresh = 1;
  if (param.deblocking == kX264Deblocking_On) out->b_deblocking_filter = 1;
  if (param.deblocking == kX264Deblocking_Off) out->b_deblocking_filter = 0;
  const bool knownProfile = param.profile > kX264Profile_Default && param.profile <= kX264Profile_High;
  if (knownProfile && x264_param_apply_profile(out, kProfileNames[param.profile]) < 0) return false;
  return true;
}

bool IsEvenPositive(int32_t value) { return value > 0 && value % 2 == 0; }

// Where the NAL unit's header byte is, after its start code.
size_t StartCodeLength(const x264_nal_t& nal) {
  size_t length = 0;
  while (length < static_cast<size_t>(nal.i_payload) && nal.p_payload[length] == 0) ++length;
  return length + 1;
}

// The NAL units of one output, each sequence parameter set stating its rate
// as not fixed.
void RewriteRateNotFixed(const x264_nal_t* nals, int count, RateNotFixedOutput* out) {
  out->bytes.clear();
  for (int i = 0; i < count; ++i) {
    const x264_nal_t& nal = nals[i];
    const size_t start = std::min(StartCodeLength(nal), static_cast<size_t>(nal.i_payload));
    out->bytes.insert(out->bytes.end(), nal.p_payload, nal.p_payload + start);
    out->sps.Clear(nal.p_payload + start, static_cast<size_t>(nal.i_payload) - start, &out->bytes);
  }
}

bool HasSequenceParameterSet(const x264_nal_t* nals, int count) {
  for (int i = 0; i < count; ++i) {
    if (nals[i].i_type == NAL_SPS) return true;
  }
  return false;
}

void ClearOutput(tX264Instance* head) {
  head->outputSize = 0;
  head->output = nullptr;
  head->keyFrame = 0;
}

bool HasPlanes(const BridgeInstance* instance) {
  return instance->planes[0] && instance->planes[1] && instance->planes[2];
}

x264_picture_t InputPicture(BridgeInstance* instance) {
  x264_picture_t picture;
  x264_picture_init(&picture);
  picture.img.i_csp = X264_CSP_I420;
  picture.img.i_plane = 3;
  picture.img.i_stride[0] = instance->lumaPitch;
  picture.img.i_stride[1] = instance->chromaPitch;
  picture.img.i_stride[2] = instance->chromaPitch;
  for (int plane = 0; plane < 3; ++plane) picture.img.plane[plane] = instance->planes[plane];
  picture.i_pts = instance->nextPts++;
  return picture;
}

}  // namespace

extern "C" {

QV_X264_BRIDGE_EXPORT int QVx264BridgeInit(const tX264Param* param) {
  if (!param) return -1;
  std::lock_guard<std::mutex> lock(g_paramMutex);
  g_param = *param;
  return 0;
}

QV_X264_BRIDGE_EXPORT tX264Instance* QVx264BridgeAlloc(int32_t width, int32_t height,
                                                       int32_t regularHeight) {
  if (!IsEvenPositive(width) || !IsEvenPositive(height)) return nullptr;
  const tX264Param param = CurrentParam();
  // The planes hold whole picture rows, so the pitch is the picture width.
  const int32_t lumaPitch = param.width > 0 ? param.width : width;
  if (lumaPitch < width || lumaPitch % 2 != 0) return nullptr;

  x264_param_t encoderParam;
  if (!BuildEncoderParam(param, width, height, regularHeight, &encoderParam)) return nullptr;
  BridgeInstance* instance = new (std::nothrow) BridgeInstance{};
  if (!instance) return nullptr;
  instance->encoder = x264_encoder_open(&encoderParam);
  if (!instance->encoder) {
    delete instance;
    return nullptr;
  }
  instance->lumaPitch = lumaPitch;
  instance->chromaPitch = lumaPitch / 2;
  const bool rateNotFixed = (param.flags & kX264Flag_RateNotFixed) != 0;
  instance->rateNotFixed = rateNotFixed ? new (std::nothrow) RateNotFixedOutput : nullptr;
  if (rateNotFixed && !instance->rateNotFixed) {
    QVx264BridgeFree(&instance->head);
    return nullptr;
  }
  return &instance->head;
}

QV_X264_BRIDGE_EXPORT void QVx264BridgeFree(tX264Instance* head) {
  if (!head) return;
  BridgeInstance* instance = FromHead(head);
  x264_encoder_close(instance->encoder);
  delete instance->rateNotFixed;
  delete instance;
}

QV_X264_BRIDGE_EXPORT void QVx264BridgeSetPlaneBuffer(tX264Instance* head, int32_t plane,
                                                      uint8_t* buffer) {
  if (!head || plane < 0 || plane > 2) return;
  FromHead(head)->planes[plane] = buffer;
}

QV_X264_BRIDGE_EXPORT uint8_t** QVx264BridgeGetPlaneAddr(tX264Instance* head) {
  return head ? FromHead(head)->planes : nullptr;
}

QV_X264_BRIDGE_EXPORT int QVx264BridgeEncodeFrame(tX264Instance* head) {
  if (!head) return -1;
  BridgeInstance* instance = FromHead(head);
  ClearOutput(head);
  if (!HasPlanes(instance)) return -1;

  x264_picture_t input = InputPicture(instance);
  x264_picture_t output;
  x264_nal_t* nals = nullptr;
  int nalCount = 0;
  const int size = x264_encoder_encode(instance->encoder, &nals, &nalCount, &input, &output);
  if (size < 0) return -1;
  if (size > 0 && nalCount > 0) {
    // x264 lays the NAL units of one call out back to back.
    head->outputSize = size;
    head->output = nals[0].p_payload;
    head->keyFrame = output.b_keyframe ? 1 : 0;
    if (instance->rateNotFixed && HasSequenceParameterSet(nals, nalCount)) {
      RewriteRateNotFixed(nals, nalCount, instance->rateNotFixed);
      head->outputSize = static_cast<int32_t>(instance->rateNotFixed->bytes.size());
      head->output = instance->rateNotFixed->bytes.data();
    }
  }
  return 0;
}

QV_X264_BRIDGE_EXPORT void* QVx264BridgeMemMalloc(size_t size) {
  if (size == 0 || size > SIZE_MAX - kBufferAlignment) return nullptr;
  const size_t rounded = (size + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
  return std::aligned_alloc(kBufferAlignment, rounded);
}

QV_X264_BRIDGE_EXPORT void QVx264BridgeMemFree(void* buffer) { std::free(buffer); }

}  // extern "C"
