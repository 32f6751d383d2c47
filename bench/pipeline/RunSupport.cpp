/*
 * Takes a run from raw stamps and stream files to finished `RunFigures`. A run begins with
 * `StartFigures`, waits for its receivers, reduces the stripes' arrivals to one stamp per picture,
 * and passes these to the throughput and latency steps, while the stream files go to
 * `MeasureStreams`. Each step fills its own fields of the same figures, and a figure that can't be
 * worked out stays or becomes NaN. Stamps are in nanoseconds, and warm-up pictures are left out of
 * rates and latencies.
 */
#include "bench/pipeline/RunSupport.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <thread>

#include "bench/pipeline/ProcessProbe.h"

namespace qvbench {

namespace {

// Upper bound for `WaitForFrames`, so that lost pictures can't hang the benchmark.
constexpr int kDrainLimitMs = 20000;

}  // namespace

// `write` may take only part of the data, so the loop moves on by what was taken. An interrupted
// call is tried again; a result of 0 counts as failure, or the loop could spin forever.
bool WriteAll(int fd, const uint8_t* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

RunFigures StartFigures(const RunContext& run) {
  RunFigures figures;
  figures.repetition = run.repetition;
  figures.mode = run.mode;
  figures.side = run.side;
  return figures;
}

std::string StripeStreamPath(const std::string& prefix, int stripe) {
  return prefix + "-s" + std::to_string(stripe) + ".h264";
}

// Stripes count from 0: two stripes give "-s0.h264" and "-s1.h264".
std::vector<std::string> StripeStreamPaths(const std::string& prefix, int stripes) {
  std::vector<std::string> paths;
  for (int i = 0; i < stripes; ++i) paths.push_back(StripeStreamPath(prefix, i));
  return paths;
}

bool WaitForFrames(const ReceiverBase& receiver, int frames) {
  const int64_t deadline = NowNs() + static_cast<int64_t>(kDrainLimitMs) * 1000000;
  while (receiver.Frames() < frames && NowNs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Asks again instead of reporting the timeout, so pictures that came in at the last moment still
  // count.
  return receiver.Frames() >= frames;
}

// Cuts to the picture count of the slowest stripe, since a picture lacking a stripe isn't whole.
// Stripe arrivals of 10, 30 and 12, 25 give 12, 30.
std::vector<int64_t> LastStripeArrivals(const std::vector<std::unique_ptr<GateReceiver>>& receivers) {
  if (receivers.empty()) return {};
  int count = receivers.front()->Frames();
  for (const auto& receiver : receivers) count = std::min(count, receiver->Frames());
  count = std::min<int>(count, static_cast<int>(receivers.front()->Arrivals().size()));
  std::vector<int64_t> arrivals(static_cast<size_t>(std::max(0, count)), 0);
  for (const auto& receiver : receivers) {
    for (size_t i = 0; i < arrivals.size(); ++i) arrivals[i] = std::max(arrivals[i], receiver->Arrivals()[i]);
  }
  return arrivals;
}

uint64_t TotalBytes(const std::vector<std::unique_ptr<GateReceiver>>& receivers) {
  uint64_t bytes = 0;
  for (const auto& receiver : receivers) bytes += receiver->Bytes();
  return bytes;
}

double ReceiversCpuSeconds(const std::vector<std::unique_ptr<GateReceiver>>& receivers) {
  double seconds = 0;
  for (const auto& receiver : receivers) seconds += receiver->ThreadCpuSeconds();
  return seconds;
}

// The bits are spread over all `count` pictures, warm-up included, while the rate leaves the
// warm-up out. 5000 bytes over 2 pictures make 20 kbit each. With no pictures the bits stay NaN.
void ThroughputFigures(const std::vector<int64_t>& arrivals, int count, uint64_t bytes, int warmup,
                       RunFigures* out) {
  out->frames = count;
  out->fps = ArrivalRate(arrivals, count, warmup);
  if (count > 0) out->kbitPerFrame = static_cast<double>(bytes) * 8 / 1000 / count;
}

// Entry i of both lists must belong to the same picture. If the warm-up uses up all pictures, the
// list is empty and both quantiles are NaN.
void LatencyFigures(const RunContext& run, const std::vector<int64_t>& starts, const std::vector<int64_t>& arrivals,
                    RunFigures* out) {
  const size_t warmup = static_cast<size_t>(run.options->warmupFrames);
  const size_t count = std::min(starts.size(), arrivals.size());
  std::vector<double> latencies;
  for (size_t i = warmup; i < count; ++i) latencies.push_back(static_cast<double>(arrivals[i] - starts[i]) / 1e6);
  // Must come before the `Quantile` calls, which reorder `latencies` and would break the link
  // between a value and its picture number.
  if (run.options->dumpLatencies) {
    if (FILE* dump = std::fopen((run.FilePrefix() + "-latency.txt").c_str(), "w")) {
      for (size_t i = warmup; i < count; ++i) {
        const double gap = i > 0 ? static_cast<double>(arrivals[i] - arrivals[i - 1]) / 1e6 : 0;
        std::fprintf(dump, "%zu %.3f %.3f\n", i, latencies[i - warmup], gap);
      }
      std::fclose(dump);
    }
  }
  out->latencyP50Ms = Quantile(&latencies, 0.50);
  out->latencyP99Ms = Quantile(&latencies, 0.99);
}

// Needs at least one stream, as the threading is read from the first. Both readings come before
// the files are removed.
void MeasureStreams(const RunContext& run, const std::vector<std::string>& streams, const ReferenceLuma& reference,
                    RunFigures* out) {
  out->quality = MeasureQuality(streams, reference, !IsCapture(run.mode), run.FilePrefix() + "-decode.log");
  out->threading = EncoderThreading(streams.front());
  if (run.options->keepStreams) return;
  for (const std::string& stream : streams) unlink(stream.c_str());
}

// Counts the gaps between pictures, not the pictures: 101 arrivals with a warm-up of 20 leave 80
// gaps, and over 2 s that is 40 a second. At least one gap must remain, else NaN.
double ArrivalRate(const std::vector<int64_t>& arrivals, int count, int warmup) {
  count = std::min<int>(count, static_cast<int>(arrivals.size()));
  if (count - 1 <= warmup) return NAN;
  const double seconds =
      static_cast<double>(arrivals[static_cast<size_t>(count - 1)] - arrivals[static_cast<size_t>(warmup)]) / 1e9;
  return seconds > 0 ? (count - 1 - warmup) / seconds : NAN;
}

// A tenth of the run, held between 1 and 1000: 5000 pictures give 500, 50000 give 1000, 5 give 1.
int GrowthEarlyFrame(int frames) { return std::max(1, std::min(1000, frames / 10)); }

// Names hold spaces and commas, so each character that isn't a letter or digit becomes a dash:
// "ffmpeg, 4 threads" turns into "ffmpeg--4-threads". Repetition, mode and side together keep the
// files of different runs apart.
std::string RunContext::FilePrefix() const {
  std::string side = InfoOf(this->side).name;
  std::string mode = NameOf(this->mode);
  for (std::string* text : {&side, &mode}) {
    for (char& c : *text) {
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '-';
    }
  }
  return options->logDir + "/r" + std::to_string(repetition) + "-" + mode + "-" + side;
}

}  // namespace qvbench
