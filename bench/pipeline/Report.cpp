#include "bench/pipeline/Report.h"

#include <cstdio>

namespace qvbench {

std::string Format(double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

namespace {

double Ratio(double ours, double theirs) { return (std::isnan(ours) || std::isnan(theirs) || theirs == 0) ? NAN : ours / theirs; }

// "1.23×", or "n/a" when either side was not measured.
std::string RatioCell(double ours, double theirs) {
  const double ratio = Ratio(ours, theirs);
  return std::isnan(ratio) ? "n/a" : Format(ratio, 2) + "×";
}

std::string Growth(const RunFigures& f) {
  if (f.rssEarlyKiB < 0 || f.rssLateKiB < 0) return "n/a";
  const long delta = f.rssLateKiB - f.rssEarlyKiB;
  return std::to_string(f.rssEarlyKiB) + " → " + std::to_string(f.rssLateKiB) + " (" + (delta >= 0 ? "+" : "") +
         std::to_string(delta) + ") @" + std::to_string(f.rssEarlyFrame) + "→" + std::to_string(f.rssLateFrame);
}

}  // namespace

void Report::AddPair(const RunFigures& ours, const RunFigures& theirs) {
  m_Rows.push_back(Row(ours));
  m_Rows.push_back(Row(theirs));
  m_Rows.push_back(RatioRow(ours, theirs));
}

std::string Report::Row(const RunFigures& f) {
  return "| " + f.mode + " | " + f.size + " | " + f.run + " | " + std::to_string(f.frames) + " | " + Format(f.fps, 1) +
         " | " + Format(f.latencyP50Ms, 2) + " | " + Format(f.latencyP99Ms, 2) + " | " + Format(f.cpuMsPerFrame, 2) +
         " | " + Format(f.xServerCpuMsPerFrame, 2) + " | " + Format(f.peakRssMiB, 1) + " | " + Growth(f) + " | " +
         Format(f.kbitPerFrame, 1) + " | " + f.note + " |";
}

std::string Report::RatioRow(const RunFigures& ours, const RunFigures& theirs) {
  return "| " + ours.mode + " | " + ours.size + " | **ours / ffmpeg** | | **" + RatioCell(ours.fps, theirs.fps) +
         "** | | | " + RatioCell(ours.cpuMsPerFrame, theirs.cpuMsPerFrame) + " | " +
         RatioCell(ours.xServerCpuMsPerFrame, theirs.xServerCpuMsPerFrame) + " | " +
         RatioCell(ours.peakRssMiB, theirs.peakRssMiB) + " | | " + RatioCell(ours.kbitPerFrame, theirs.kbitPerFrame) +
         " | |";
}

void Report::Print() const {
  std::printf(
      "| mode | size | run | frames | fps | latency p50 ms | latency p99 ms | CPU ms/frame | X server CPU ms/frame "
      "| peak RSS MiB | RSS KiB (frame a → b) | kbit/frame | note |\n");
  std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---|---:|---|\n");
  for (const std::string& row : m_Rows) std::printf("%s\n", row.c_str());
  std::printf("\nSettings:\n\n");
  for (const std::string& line : m_Settings) std::printf("- %s\n", line.c_str());
  std::printf("\nTargets:\n\n");
  for (const std::string& line : m_Targets) std::printf("- %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace qvbench
