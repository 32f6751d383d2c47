// One source for every fake bridge; the behaviour is chosen at build time:
//   FAKE_ALLOC_FAILS=1          Alloc always fails
//   FAKE_SECOND_ALLOC_FAILS=1   Alloc fails while an instance is alive
//   FAKE_EMPTY_OUTPUTS=<n>      the first n encodes of an instance give nothing (-1: all)
//   FAKE_OMIT_ENCODE=1          no QVx264BridgeEncodeFrame symbol
#include "tests/bridges/QVx264Bridge/fakes/FakeQVx264Bridge.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bridges/QVx264Bridge/QVx264Bridge.h"

#ifndef FAKE_ALLOC_FAILS
#define FAKE_ALLOC_FAILS 0
#endif
#ifndef FAKE_SECOND_ALLOC_FAILS
#define FAKE_SECOND_ALLOC_FAILS 0
#endif
#ifndef FAKE_EMPTY_OUTPUTS
// With 0, the first encode already gives output.
#define FAKE_EMPTY_OUTPUTS 0
#endif
#ifndef FAKE_OMIT_ENCODE
#define FAKE_OMIT_ENCODE 0
#endif

namespace {

// The bridge's callers see only head. It has to stay the first member, because FromHead casts its
// address back to the whole structure.
struct FakeInstance {
  tX264Instance head;
  uint8_t* planes[3];
  int encodeCalls;
  uint32_t outputs;
  uint8_t output[10];
};

// These counts span all instances of the loaded library, unlike the encodeCalls and outputs of a
// single instance.
std::atomic<int> g_liveInstances{0};
std::atomic<int> g_liveBuffers{0};
std::atomic<int> g_encodeCalls{0};

FakeInstance* FromHead(tX264Instance* head) { return reinterpret_cast<FakeInstance*>(head); }

#if !FAKE_OMIT_ENCODE
// encodeCalls already includes the current call: with 3 empty outputs, calls 1 to 3 give nothing
// and call 4 gives the first frame.
bool GivesOutput(const FakeInstance* instance) {
  if (FAKE_EMPTY_OUTPUTS < 0) return false;
  return instance->encodeCalls > FAKE_EMPTY_OUTPUTS;
}

// Builds ten bytes: start code, NAL header, stripe index and the frame's number among the outputs.
// The output pointer leads into the instance, so it is valid until the free and the next output
// overwrites it.
void WriteOutput(FakeInstance* instance) {
  static const uint8_t kStartCode[] = {0, 0, 0, 1};
  // Counts outputs, not calls, so the first frame delivered is the key frame even after empty
  // calls.
  const bool keyFrame = instance->outputs == 0;
  std::memcpy(instance->output, kStartCode, sizeof(kStartCode));
  instance->output[4] = keyFrame ? 0x65 : 0x41;
  instance->output[5] = static_cast<uint8_t>(instance->head.stripeIndex);
  // Lowest byte first: output number 258 is written as 2, 1, 0, 0.
  for (int i = 0; i < 4; ++i) instance->output[6 + i] = static_cast<uint8_t>(instance->outputs >> (8 * i));
  ++instance->outputs;
  instance->head.outputSize = sizeof(instance->output);
  instance->head.output = instance->output;
  instance->head.keyFrame = keyFrame ? 1 : 0;
}
#endif

}  // namespace

extern "C" {

QV_X264_BRIDGE_EXPORT int QVx264FakeLiveInstances(void) { return g_liveInstances; }
QV_X264_BRIDGE_EXPORT int QVx264FakeLiveBuffers(void) { return g_liveBuffers; }
QV_X264_BRIDGE_EXPORT int QVx264FakeEncodeCalls(void) { return g_encodeCalls; }

QV_X264_BRIDGE_EXPORT int QVx264BridgeInit(const tX264Param* param) { return param ? 0 : -1; }

QV_X264_BRIDGE_EXPORT tX264Instance* QVx264BridgeAlloc(int32_t width, int32_t height,
                                                       int32_t regularHeight) {
  if (FAKE_ALLOC_FAILS || width <= 0 || height <= 0) return nullptr;
  if (FAKE_SECOND_ALLOC_FAILS && g_liveInstances > 0) return nullptr;
  // The braces zero the planes and counters, so encoding fails until all three planes are set.
  FakeInstance* instance = new (std::nothrow) FakeInstance{};
  if (!instance) return nullptr;
  ++g_liveInstances;
  return &instance->head;
}

QV_X264_BRIDGE_EXPORT void QVx264BridgeFree(tX264Instance* head) {
  if (!head) return;
  --g_liveInstances;
  delete FromHead(head);
}

QV_X264_BRIDGE_EXPORT void QVx264BridgeSetPlaneBuffer(tX264Instance* head, int32_t plane,
                                                      uint8_t* buffer) {
  if (head && plane >= 0 && plane < 3) FromHead(head)->planes[plane] = buffer;
}

QV_X264_BRIDGE_EXPORT uint8_t** QVx264BridgeGetPlaneAddr(tX264Instance* head) {
  return head ? FromHead(head)->planes : nullptr;
}

#if !FAKE_OMIT_ENCODE
QV_X264_BRIDGE_EXPORT int QVx264BridgeEncodeFrame(tX264Instance* head) {
  // Counted before any check, so failed calls are included.
  ++g_encodeCalls;
  if (!head) return -1;
  FakeInstance* instance = FromHead(head);
  // Cleared before the planes are checked, so that neither a failed nor an empty call leaves the
  // previous frame visible.
  head->outputSize = 0;
  head->output = nullptr;
  head->keyFrame = 0;
  if (!instance->planes[0] || !instance->planes[1] || !instance->planes[2]) return -1;
  ++instance->encodeCalls;
  if (GivesOutput(instance)) WriteOutput(instance);
  return 0;
}
#endif

QV_X264_BRIDGE_EXPORT void* QVx264BridgeMemMalloc(size_t size) {
  void* buffer = size ? std::malloc(size) : nullptr;
  // Only a buffer that was really handed out is counted, which matches MemFree ignoring null.
  if (buffer) ++g_liveBuffers;
  return buffer;
}

QV_X264_BRIDGE_EXPORT void QVx264BridgeMemFree(void* buffer) {
  if (!buffer) return;
  --g_liveBuffers;
  std::free(buffer);
}

}  // extern "C"
