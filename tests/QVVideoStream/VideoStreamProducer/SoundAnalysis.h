#ifndef TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_SOUNDANALYSIS_H_
#define TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_SOUNDANALYSIS_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// Measures of one channel of sound, for checking that a tone survived.
namespace soundanalysis {

// Root mean square of the samples; a sine of amplitude a gives a / sqrt(2).
inline double Rms(const std::vector<float>& samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (float s : samples) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

// Where the sound crosses zero upwards, in samples from the first one
// (interpolated between the two samples around each crossing).
inline std::vector<double> RisingZeroCrossings(const std::vector<float>& samples) {
  std::vector<double> crossings;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
      crossings.push_back(static_cast<double>(i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]));
  }
  return crossings;
}

// The frequency from the rising zero crossings: crossings - 1 periods lie
// between the first and the last. 0 when there are fewer than two.
inline double Frequency(const std::vector<float>& samples, double sampleRate) {
  const std::vector<double> crossings = RisingZeroCrossings(samples);
  if (crossings.size() < 2) return 0.0;
  return static_cast<double>(crossings.size() - 1) * sampleRate / (crossings.back() - crossings.front());
}

// The frequency from the typical (median) spacing of the rising zero
// crossings. Unlike Frequency, a few periods lost on the way (a capture that
// fell behind on a loaded machine and dropped samples without filling the
// gap) do not raise it. 0 when there are fewer than two crossings.
inline double TypicalFrequency(const std::vector<float>& samples, double sampleRate) {
  const std::vector<double> crossings = RisingZeroCrossings(samples);
  if (crossings.size() < 2) return 0.0;
  std::vector<double> periods;
  for (size_t i = 1; i < crossings.size(); ++i) periods.push_back(crossings[i] - crossings[i - 1]);
  std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
  return sampleRate / periods[periods.size() / 2];
}

// The longest stretch [begin, end) of the samples that holds no run of
// `zeroRun` or more samples of exactly zero. On a loaded machine the tone's
// player or the capture may fall behind, and the server fills what is
// missing with zeros; a tone is judged on the sound that did arrive.
struct Stretch {
  size_t begin = 0;
  size_t end = 0;
  size_t size() const { return end - begin; }
};
inline Stretch LongestUnbrokenStretch(const std::vector<float>& samples, size_t zeroRun = 8) {
  Stretch best, current;
  size_t zeros = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    zeros = samples[i] == 0.0f ? zeros + 1 : 0;
    if (zeros >= zeroRun) {
      current.begin = i + 1;
      current.end = i + 1;
      continue;
    }
    current.end = i + 1;
    if (current.size() > best.size()) best = current;
  }
  // A stretch ends where its run of zeros began.
  return best;
}

// A sine of `frames` samples.
inline std::vector<float> Sine(double frequency, float amplitude, size_t frames, double sampleRate,
                               size_t startFrame = 0) {
  std::vector<float> samples(frames);
  for (size_t i = 0; i < frames; ++i)
    samples[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency *
                                                          static_cast<double>(startFrame + i) / sampleRate));
  return samples;
}

}  // namespace soundanalysis

#endif  // TESTS_QVVIDEOSTREAM_VIDEOSTREAMPRODUCER_SOUNDANALYSIS_H_
