// The figures of one run and the markdown table they are printed in. A
// figure that was not measured stays NaN (or -1) and prints as "n/a".
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qvbench {

struct RunFigures {
  std::string mode;  // "memory" or "capture"
  std::string size;  // "1920x1080"
  std::string run;   // "ours" or "ffmpeg"
  int frames = 0;    // pictures that reached the receiver
  double fps = NAN;
  double latencyP50Ms = NAN;
  double latencyP99Ms = NAN;
  double cpuMsPerFrame = NAN;
  double peakRssMiB = NAN;
  int rssEarlyFrame = 0;
  int rssLateFrame = 0;
  long rssEarlyKiB = -1;
  long rssLateKiB = -1;
  double xServerCpuMsPerFrame = NAN;
  double kbitPerFrame = NAN;
  std::string note;
};

class Report {
 public:
  // `ours` and `theirs` are printed as a pair followed by their ratio row.
  void AddPair(const RunFigures& ours, const RunFigures& theirs);
  void AddSetting(const std::string& line) { m_Settings.push_back(line); }
  void AddTarget(const std::string& line) { m_Targets.push_back(line); }
  void Print() const;

 private:
  static std::string Row(const RunFigures& figures);
  static std::string RatioRow(const RunFigures& ours, const RunFigures& theirs);

  std::vector<std::string> m_Rows;
  std::vector<std::string> m_Settings;
  std::vector<std::string> m_Targets;
};

// "n/a" for NaN, else the value with `decimals` places.
std::string Format(double value, int decimals);

}  // namespace qvbench
