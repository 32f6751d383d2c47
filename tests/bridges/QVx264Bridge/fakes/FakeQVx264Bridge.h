#ifndef TESTS_BRIDGES_QVX264BRIDGE_FAKES_FAKEQVX264BRIDGE_H_
#define TESTS_BRIDGES_QVX264BRIDGE_FAKES_FAKEQVX264BRIDGE_H_

// Fake QVx264Bridge.so libraries for the failure paths of the video encoder.
// Each is built as <build>/tests/bridges/QVx264Bridge/fakes/<target>/QVx264Bridge.so
// (the real file name, in a folder of its own; $<TARGET_FILE:<target>> in CMake):
//
//   qv_fake_x264bridge_alloc_fails         QVx264BridgeAlloc always returns null.
//   qv_fake_x264bridge_second_alloc_fails  QVx264BridgeAlloc returns null while another
//                                          instance is alive (the second stripe fails).
//   qv_fake_x264bridge_late_output         QVx264BridgeEncodeFrame gives no output (size 0)
//                                          on the first 3 calls of each instance, then one
//                                          output per call.
//   qv_fake_x264bridge_no_output           QVx264BridgeEncodeFrame never gives output.
//   qv_fake_x264bridge_no_encode           Lacks "QVx264BridgeEncodeFrame"; all else works.
//
// Otherwise they behave like the real bridge as far as the interface goes:
// instances need their three planes set before encoding, and an output is
// 10 bytes: 00 00 00 01, NAL header 0x65 for the first output of the
// instance (a key frame) or 0x41 after, the stripe index byte, and the
// instance's output count (little endian, 4 bytes). Each fake also exports
// the counters below, for checking that the encoder releases what it took.

#include "bridges/QVx264Bridge/QVx264Bridge.h"

#ifdef __cplusplus
extern "C" {
#endif

// Instances allocated and not yet freed.
QV_X264_BRIDGE_EXPORT int QVx264FakeLiveInstances(void);
// Buffers from QVx264BridgeMemMalloc not yet freed.
QV_X264_BRIDGE_EXPORT int QVx264FakeLiveBuffers(void);
// Calls of QVx264BridgeEncodeFrame since the library was loaded.
QV_X264_BRIDGE_EXPORT int QVx264FakeEncodeCalls(void);

typedef int (*QVx264FakeCounterFn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TESTS_BRIDGES_QVX264BRIDGE_FAKES_FAKEQVX264BRIDGE_H_
