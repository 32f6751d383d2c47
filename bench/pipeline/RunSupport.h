// What the runs of every mode share: where their files go, waiting for the
// receivers, and turning stamps and streams into figures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/pipeline/Bench.h"
#include "bench/pipeline/LoopbackReceivers.h"
#include "bench/pipeline/PictureQuality.h"

namespace qvbench {

RunFigures StartFigures(const RunContext& run);

// Writes all of `data` to `fd` (a file or a socket); false when it stops
// taking bytes.
bool WriteAll(int fd, const uint8_t* data, size_t length);

// "<prefix>-s<stripe>.h264", and those of `stripes` stripes.
std::string StripeStreamPath(const std::string& prefix, int stripe);
std::vector<std::string> StripeStreamPaths(const std::string& prefix, int stripes);

// Waits (bounded) until `receiver` has `frames` pictures.
bool WaitForFrames(const ReceiverBase& receiver, int frames);

// When each picture was whole: the arrival of its last stripe.
std::vector<int64_t> LastStripeArrivals(const std::vector<std::unique_ptr<GateReceiver>>& receivers);
uint64_t TotalBytes(const std::vector<std::unique_ptr<GateReceiver>>& receivers);
double ReceiversCpuSeconds(const std::vector<std::unique_ptr<GateReceiver>>& receivers);

// Pictures, rate and bits from the first `count` arrival stamps.
void ThroughputFigures(const std::vector<int64_t>& arrivals, int count, uint64_t bytes, int warmup,
                       RunFigures* out);
// p50 and p99 of arrival minus start, in ms, after the warm-up; with the
// option, every picture's latency also goes to "<prefix>-latency.txt" (its
// number, the latency, and the gap to the previous arrival, in ms).
void LatencyFigures(const RunContext& run, const std::vector<int64_t>& starts, const std::vector<int64_t>& arrivals,
                    RunFigures* out);

// Quality and encoder threading of the run's streams; the streams are then
// removed unless the options keep them.
void MeasureStreams(const RunContext& run, const std::vector<std::string>& streams, const ReferenceLuma& reference,
                    RunFigures* out);

}  // namespace qvbench
