// The benchmark's figures as markdown: the machine and its load, each run's
// events, a summary per scenario, and the goals.
#pragma once

#include <string>
#include <vector>

#include "bench/lipsync/RunFigures.h"

namespace lipsync {

class LipSyncReport {
 public:
  static constexpr double kLipSyncMs = 45.0;        // |arrival offset| at p95
  static constexpr double kFirstSoundAfterMs = 300.0;  // first sound frame after the first picture

  // The machine, the processors this process may use and the load now.
  static void PrintMachine(const std::string& settings);
  static void PrintLoad(const char* when);
  static void PrintRun(const RunFigures& run);
  static void PrintSummary(const std::vector<RunFigures>& runs);
};

}  // namespace lipsync
