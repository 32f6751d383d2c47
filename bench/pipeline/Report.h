// The figures of every run, and the tables they are printed in: every run
// of every repetition, then per mode the medians of each side and each of
// our sides against the strongest anchor, repetition by repetition. A
// figure that was not measured stays NaN (or -1) and prints as "n/a".
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/pipeline/PictureQuality.h"
#include "bench/pipeline/Sides.h"

namespace qvbench {

struct RunFigures {
  int repetition = 0;
  Mode mode = Mode::kMemory1080;
  Side side = Side::kOursOneStripe;
  int frames = 0;              // pictures that reached the receiver
  double askedRate = NAN;      // pictures a second asked for; NaN: as fast as possible
  double fps = NAN;
  double latencyP50Ms = NAN;   // ours only
  double latencyP99Ms = NAN;
  double cpuMsPerFrame = NAN;
  double xServerCpuMsPerFrame = NAN;
  double peakRssMiB = NAN;
  int rssEarlyFrame = 0;
  int rssLateFrame = 0;
  long rssEarlyKiB = -1;
  long rssLateKiB = -1;
  std::vector<long> rssSamplesKiB;  // the growth run: resident KiB every tenth of the run
  double kbitPerFrame = NAN;
  QualityFigures quality;
  std::string threading;       // the encoder's threading as its stream states it
  std::string note;
};

class Report {
 public:
  void Add(const RunFigures& figures) { m_Runs.push_back(figures); }
  void AddMachine(const std::string& line) { m_Machine.push_back(line); }
  void AddSetting(const std::string& line) { m_Settings.push_back(line); }
  void AddHeadline(const std::string& line) { m_Headlines.push_back(line); }
  void AddGoal(const std::string& line) { m_Goals.push_back(line); }
  void AddBitsCheck(const std::string& line) { m_BitsChecks.push_back(line); }

  // The repetitions' runs of one side in one mode, in order.
  std::vector<const RunFigures*> Runs(Mode mode, Side side) const;
  const std::vector<RunFigures>& AllRuns() const { return m_Runs; }
  // The headline anchor with the most pictures a second (median) in `mode`;
  // null when none was measured.
  const SideInfo* StrongestAnchor(Mode mode) const;
  void Print() const;

 private:
  void PrintRuns() const;
  void PrintSummary(Mode mode) const;

  std::vector<RunFigures> m_Runs;
  std::vector<std::string> m_Machine;
  std::vector<std::string> m_Settings;
  std::vector<std::string> m_Headlines;
  std::vector<std::string> m_Goals;
  std::vector<std::string> m_BitsChecks;
};

// "n/a" for NaN, else the value with `decimals` places.
std::string Format(double value, int decimals);
// The median of the finite values; NaN when there are none.
double Median(std::vector<double> values);

}  // namespace qvbench
