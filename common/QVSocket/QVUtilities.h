#ifndef COMMON_QVSOCKET_QVUTILITIES_H_
#define COMMON_QVSOCKET_QVUTILITIES_H_

#include <cstdint>

// The wall clock in milliseconds, in 32 bits: the value wraps, so only
// differences (TimeDiffMs) are meaningful.
int32_t GetTimeMs();
// GetTimeMs for a given wall-clock time.
int32_t TimeMsFromClock(int64_t seconds, long nanoseconds);
// `later` - `earlier` of two GetTimeMs values, correct across the wrap.
int32_t TimeDiffMs(int32_t later, int32_t earlier);

// The largest size with the source's aspect ratio that fits the box. A source
// without a size has no aspect ratio to keep and fills the box.
void FitSizeKeepAspect(int srcW, int srcH, int boxW, int boxH, int* outW, int* outH);

// Where a picture of w by h sits centred in the box. The picture fills the box
// in one dimension (the output of FitSizeKeepAspect).
void CenterOffsets(int w, int h, int boxW, int boxH, int* x, int* y);

// The processors this process may run on (its CPU affinity); at least 1.
int GetCpuCount();

#endif  // COMMON_QVSOCKET_QVUTILITIES_H_
