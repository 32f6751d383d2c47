#ifndef BRIDGES_QVX264BRIDGE_QVX264BRIDGE_H_
#define BRIDGES_QVX264BRIDGE_QVX264BRIDGE_H_

// The interface of QVx264Bridge.so, the H.264 encoder library that the video
// encoder opens at run time (dlopen by full path, dlsym by the names below).
//
// One instance encodes one horizontal stripe of the picture as its own H.264
// stream: zero latency (no B-frames, no look-ahead, one output per input;
// several threads work on one picture, each on a slice of it), Annex-B byte
// stream, SPS and PPS in front of every key frame. The SPS describes the
// colours as the filter makes them: BT.601 (SMPTE 170M) in limited range.
//
// Input is planar YCbCr 4:2:0 (I420) read in place from three planes set with
// QVx264BridgeSetPlaneBuffer. The pitches follow from the picture width W
// given to QVx264BridgeInit: W bytes per luma row, W/2 per chroma row, so the
// stripes of one picture are consecutive slices of one I420 buffer.

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QV_X264_BRIDGE_EXPORT __attribute__((visibility("default")))
#else
#define QV_X264_BRIDGE_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Bits of tX264Param::flags: which option fields the caller set on purpose.
// The bridge reads the fields whatever the flags say; a field left at 0 (0.0)
// means "the bridge's default".
enum {
  kX264Flag_RateControl = 0x1,
  kX264Flag_BitRate = 0x2,
  kX264Flag_QP = 0x4,
  kX264Flag_IpFactor = 0x8,
  kX264Flag_PbFactor = 0x10,
  kX264Flag_RfConstant = 0x20,
  kX264Flag_VbvBufferSize = 0x40,
  kX264Flag_VbvMaxBitrate = 0x80,
  kX264Flag_IntraRefresh = 0x100,
  kX264Flag_Deblocking = 0x200,
  kX264Flag_SliceThread = 0x400,
  kX264Flag_Threads = 0x800,
  kX264Flag_Tune = 0x1000,
  kX264Flag_Speed = 0x2000,
  kX264Flag_Profile = 0x4000,
  // Not an option: the pictures come at no fixed rate (the receiver paces
  // them). frameRateNum / frameRateDen is then the nominal rate that the
  // rate control shares the bits out by, and the stream states it as not
  // fixed (fixed_frame_rate_flag 0 in the sequence parameter set).
  kX264Flag_RateNotFixed = 0x10000
};

// tX264Param::rateControl.
enum {
  kX264RateControl_ConstantQuality = 0,  // rfConstant, capped by the VBV when set
  kX264RateControl_AverageBitRate = 1,   // bitRate (kbit/s); constant quality when 0
  kX264RateControl_ConstantQP = 2        // qp
};

// tX264Param::deblocking.
enum { kX264Deblocking_Default = 0, kX264Deblocking_On = 1, kX264Deblocking_Off = 2 };

// tX264Param::tune: zero latency always; 1 also tunes for fast decoding.
enum { kX264Tune_ZeroLatency = 0, kX264Tune_ZeroLatencyFastDecode = 1 };

// tX264Param::speed: 0 fastest ("ultrafast") to 3 ("faster"); larger values
// are clamped.
enum { kX264Speed_Fastest = 0, kX264Speed_Slowest = 3 };

// tX264Param::profile.
enum {
  kX264Profile_Default = 0,
  kX264Profile_Baseline = 1,
  kX264Profile_Main = 2,
  kX264Profile_High = 3
};

// Parameters for the instances allocated after QVx264BridgeInit. Little
// endian, 32-bit fields. Rates and buffer sizes are in kbit/s and kbit.
typedef struct tX264Param {
  int32_t width;          // picture width (the luma pitch of the planes)
  int32_t height;         // picture height
  int32_t frameRateNum;   // the rate the pictures are captured at, frameRateNum / frameRateDen
  int32_t frameRateDen;   // a second (always 1 from the encoder); the stream states it, as fixed
                          // unless kX264Flag_RateNotFixed is set, and the rate control shares the
                          // bits out by it. 0 in either: 30 a second
  uint32_t flags;         // kX264Flag_* bits
  int32_t rateControl;    // kX264RateControl_*
  int32_t bitRate;        // for kX264RateControl_AverageBitRate
  int32_t qp;             // for kX264RateControl_ConstantQP, 0..51
  float ipFactor;         // > 0 replaces the default
  float pbFactor;         // > 0 replaces the default
  float rfConstant;       // constant-quality factor, > 0 replaces the default
  int32_t vbvBufferSize;  // 0: half of vbvMaxBitrate
  int32_t vbvMaxBitrate;  // > 0 caps the rate; then a VBV buffer is always set
  int32_t intraRefresh;   // non-zero: periodic intra refresh instead of IDR frames
  int32_t deblocking;     // kX264Deblocking_*
  int32_t bSliceThread;   // accepted; threads within an instance are always sliced, as
                          // frame threads would delay the output by a frame each
  int32_t nThread;        // encoder threads per instance; <= 0: the cores this process may
                          // run on but two (for the capture of the next picture), shared
                          // equally among the stripes of the picture (height / regular
                          // stripe height), at least one each
  int32_t tune;           // kX264Tune_*
  int32_t speed;          // kX264Speed_*
  int32_t profile;        // kX264Profile_*
} tX264Param;

// The public head of an instance; the bridge keeps more behind it.
typedef struct tX264Instance {
  int32_t stripeIndex;   // the caller's; the bridge does not read it
  int32_t outputSize;    // bytes of the last output, 0 when there was none
  uint8_t* output;       // the last output, valid until this instance encodes again
  uint8_t bridgeOwned[16];
  uint8_t keyFrame;      // non-zero when the last output is a key frame
  uint8_t bridgeOwnedTail[7];
} tX264Instance;

// Records the parameters for the instances allocated next. Returns 0, or -1
// when `param` is null.
QV_X264_BRIDGE_EXPORT int QVx264BridgeInit(const tX264Param* param);
// One encoder for a stripe of `width` x `height` (both even and positive) of a
// picture cut into stripes of `regularHeight` rows. Null on failure.
QV_X264_BRIDGE_EXPORT tX264Instance* QVx264BridgeAlloc(int32_t width, int32_t height,
                                                       int32_t regularHeight);
// Releases an instance; null is ignored.
QV_X264_BRIDGE_EXPORT void QVx264BridgeFree(tX264Instance* instance);
// Makes `plane` (0 Y, 1 Cb, 2 Cr) the instance's input for that component.
QV_X264_BRIDGE_EXPORT void QVx264BridgeSetPlaneBuffer(tX264Instance* instance, int32_t plane,
                                                      uint8_t* buffer);
// The instance's table of its three plane pointers (Y, Cb, Cr).
QV_X264_BRIDGE_EXPORT uint8_t** QVx264BridgeGetPlaneAddr(tX264Instance* instance);
// Encodes the current plane content and fills outputSize, output and
// keyFrame. Returns 0, or -1 when the instance has no planes or the encoder
// failed (outputSize is then 0).
QV_X264_BRIDGE_EXPORT int QVx264BridgeEncodeFrame(tX264Instance* instance);
// A buffer for planes, aligned for vector loads; null when `size` is 0 or on
// failure.
QV_X264_BRIDGE_EXPORT void* QVx264BridgeMemMalloc(size_t size);
QV_X264_BRIDGE_EXPORT void QVx264BridgeMemFree(void* buffer);

// The entry points as the loader resolves them.
typedef int (*QVx264BridgeInitFn)(const tX264Param*);
typedef tX264Instance* (*QVx264BridgeAllocFn)(int32_t, int32_t, int32_t);
typedef void (*QVx264BridgeFreeFn)(tX264Instance*);
typedef void (*QVx264BridgeSetPlaneBufferFn)(tX264Instance*, int32_t, uint8_t*);
typedef uint8_t** (*QVx264BridgeGetPlaneAddrFn)(tX264Instance*);
typedef int (*QVx264BridgeEncodeFrameFn)(tX264Instance*);
typedef void* (*QVx264BridgeMemMallocFn)(size_t);
typedef void (*QVx264BridgeMemFreeFn)(void*);

#ifdef __cplusplus
}  // extern "C"

#include <cstddef>

// The library's file name, looked up in the folder of the executable.
constexpr const char kQVx264BridgeFileName[] = "QVx264Bridge.so";

static_assert(sizeof(float) == 4, "tX264Param holds 32-bit floats");
static_assert(sizeof(tX264Param) == 80, "tX264Param is 80 bytes");
static_assert(offsetof(tX264Param, flags) == 16, "tX264Param layout");
static_assert(offsetof(tX264Param, rateControl) == 20, "tX264Param layout");
static_assert(offsetof(tX264Param, qp) == 28, "tX264Param layout");
static_assert(offsetof(tX264Param, ipFactor) == 32, "tX264Param layout");
static_assert(offsetof(tX264Param, rfConstant) == 40, "tX264Param layout");
static_assert(offsetof(tX264Param, vbvBufferSize) == 44, "tX264Param layout");
static_assert(offsetof(tX264Param, vbvMaxBitrate) == 48, "tX264Param layout");
static_assert(offsetof(tX264Param, nThread) == 64, "tX264Param layout");
static_assert(offsetof(tX264Param, profile) == 76, "tX264Param layout");

static_assert(offsetof(tX264Instance, stripeIndex) == 0, "tX264Instance layout");
static_assert(offsetof(tX264Instance, outputSize) == 4, "tX264Instance layout");
static_assert(offsetof(tX264Instance, output) == 8, "tX264Instance layout");
static_assert(offsetof(tX264Instance, keyFrame) == 32, "tX264Instance layout");
static_assert(sizeof(tX264Instance) == 40, "tX264Instance head is 40 bytes");
#endif

#endif  // BRIDGES_QVX264BRIDGE_QVX264BRIDGE_H_
