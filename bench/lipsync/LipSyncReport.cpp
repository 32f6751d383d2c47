/*
 * Turns measured figures into markdown on standard output. PrintMachine and PrintRun write the
 * head of the report and one table for each run, while PrintSummary groups the runs by scenario
 * and reduces their offsets to quantiles, then judges the goals. Nothing is kept between calls, so
 * the order of the calls is the order of the text. NAN stands for a figure that could not be
 * measured, and it passes through the arithmetic to be printed as "n/a".
 */
#include "bench/lipsync/LipSyncReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>

#include "bench/common/MachineFacts.h"

namespace lipsync {

namespace {

// One decimal, so 12.34 becomes "12.3". The NAN test comes first because printf has its own
// spelling for NAN, which would differ from the report's.
std::string Figure(double value) {
  if (std::isnan(value)) return "n/a";
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", value);
  return text;
}

// The q-quantile of `values` (nearest rank); NAN when there are none.
double Quantile(std::vector<double> values, double q) {
  // `values` is a copy, so sorting it leaves the caller's events in order.
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  // Ranks count from 1. For 10 values and q 0.95 the product 9.5 rounds up to rank 10, the
  // largest; for 5 values and q 0.5, 2.5 gives rank 3, the middle one.
  const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size())));
  // The rank is held between 1 and the size before it becomes an index, so a q of 0 yields the
  // smallest value and rounding cannot run past the end.
  return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

// The p50 / p95 / max cell of the summary; q 1.0 picks the last sorted value. Without values it
// reads "n/a / n/a / n/a".
std::string Spread(const std::vector<double>& values) {
  return Figure(Quantile(values, 0.5)) + " / " + Figure(Quantile(values, 0.95)) + " / " +
         Figure(Quantile(values, 1.0));
}

// `take` picks one figure from an event; the events of all the given runs are pooled into one
// list, in which each event weighs the same.
template <typename Take>
std::vector<double> Collect(const std::vector<RunFigures>& runs, Take take) {
  std::vector<double> values;
  for (const RunFigures& run : runs) {
    for (const EventFigures& event : run.events) {
      // An offset compares a picture with a sound, so an event that lacks either has none and is
      // left out instead of counting as zero.
      if (event.pictureFound && event.soundFound) values.push_back(take(event));
    }
  }
  return values;
}

int Matched(const RunFigures& run) {
  int matched = 0;
  // The bool result adds 1 for an event with both halves and 0 otherwise, the same condition by
  // which Collect chooses.
  for (const EventFigures& event : run.events) matched += event.pictureFound && event.soundFound;
  return matched;
}

// "missing" means the event was not found in what arrived, while "n/a" means it was found but this
// figure could not be had.
std::string EventCell(bool found, double value) { return found ? Figure(value) : "missing"; }

void PrintScenarioGoals(const std::string& scenario, const std::vector<RunFigures>& runs) {
  // The sign is dropped before ranking, so a picture 50 ms early counts as much as one 50 ms late.
  const double p95 = Quantile(Collect(runs, [](const EventFigures& e) { return std::fabs(e.arrivalOffsetMs); }), 0.95);
  // With no matched event p95 is NAN, and a comparison with NAN is false, so the goal is reported
  // as "NOT met" with the figure "n/a".
  std::printf("- %s: |arrival offset| p95 %s ms < %.0f ms: %s\n", scenario.c_str(), Figure(p95).c_str(),
              LipSyncReport::kLipSyncMs, p95 < LipSyncReport::kLipSyncMs ? "met" : "NOT met");
  double worst = -INFINITY;
  // The order of the arguments matters: std::max returns its first one when the comparison is
  // false, so a NAN difference leaves `worst` as it was.
  for (const RunFigures& run : runs) worst = std::max(worst, run.playToFirstSoundMs - run.playToFirstPictureMs);
  // Still minus infinity when no run had both first times; the line is then left out.
  if (std::isnan(worst) || std::isinf(worst)) return;
  std::printf("- %s: first sound frame at most %.0f ms after the first picture in every run (worst %s ms): %s\n",
              scenario.c_str(), LipSyncReport::kFirstSoundAfterMs, Figure(worst).c_str(),
              worst <= LipSyncReport::kFirstSoundAfterMs ? "met" : "NOT met");
}

}  // namespace

void LipSyncReport::PrintMachine(const std::string& settings) {
  const std::time_t now = std::time(nullptr);
  char date[64];
  // gmtime, not localtime, because the format states UTC.
  std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  std::printf("# Lip sync\n\n- date: %s\n- CPU: %s; processors this run may use: %s\n- settings: %s\n", date,
              machinefacts::CpuModel().c_str(), machinefacts::UsableProcessors().c_str(), settings.c_str());
  PrintLoad("at the start");
}

void LipSyncReport::PrintLoad(const char* when) {
  std::printf("- load average %s (1, 5, 15 minutes, runnable/all, last pid): %s\n", when,
              machinefacts::LoadAverage().c_str());
  // Pushes the text out now, so it is there even if a later step of the benchmark ends the
  // process.
  std::fflush(stdout);
}

void LipSyncReport::PrintRun(const RunFigures& run) {
  std::printf("\n## %s, repetition %d\n\n", run.scenario.c_str(), run.repetition);
  if (!run.note.empty()) std::printf("note: %s\n\n", run.note.c_str());
  std::printf("Play to the first picture %s ms, to the first sound frame %s ms; %d pictures, %d sound frames; "
              "clock drift %s ms\n\n",
              Figure(run.playToFirstPictureMs).c_str(), Figure(run.playToFirstSoundMs).c_str(), run.pictures,
              run.soundFrames, Figure(run.clockDriftMs).c_str());
  std::printf("| event | flash − tone | picture latency | sound latency | arrival offset | stamp offset | "
              "picture stamp − flash | sound stamp − tone |\n|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (size_t i = 0; i < run.events.size(); ++i) {
    const EventFigures& e = run.events[i];
    // The two offset columns need both halves of the event; each latency and stamp column needs
    // just its own.
    const bool both = e.pictureFound && e.soundFound;
    std::printf("| %zu | %s | %s | %s | %s | %s | %s | %s |\n", i + 1, Figure(e.flashLessToneMs).c_str(),
                EventCell(e.pictureFound, e.pictureLatencyMs).c_str(), EventCell(e.soundFound, e.soundLatencyMs).c_str(),
                EventCell(both, e.arrivalOffsetMs).c_str(), EventCell(both, e.stampOffsetMs).c_str(),
                EventCell(e.pictureFound, e.pictureStampLessFlashMs).c_str(),
                EventCell(e.soundFound, e.soundStampLessToneMs).c_str());
  }
  std::fflush(stdout);
}

void LipSyncReport::PrintSummary(const std::vector<RunFigures>& runs) {
  // The map sorts by name, so "at-play" comes before "playing" whatever order the runs were made
  // in.
  std::map<std::string, std::vector<RunFigures>> byScenario;
  for (const RunFigures& run : runs) byScenario[run.scenario].push_back(run);
  // The bars around the offsets are escaped, since a bare one would end the markdown cell.
  std::printf("\n## Summary\n\n| scenario | rep | Play → picture | Play → sound | sound − picture | events matched | "
              "\\|arrival offset\\| p50 / p95 / max | \\|stamp offset\\| p50 / p95 / max |\n"
              "|---|---:|---:|---:|---:|---:|---|---|\n");
  for (const auto& [scenario, list] : byScenario) {
    for (const RunFigures& run : list) {
      // Collect takes a list, so the single run is wrapped in one.
      const std::vector<RunFigures> one{run};
      std::printf("| %s | %d | %s | %s | %s | %d/%zu | %s | %s |\n", scenario.c_str(), run.repetition,
                  Figure(run.playToFirstPictureMs).c_str(), Figure(run.playToFirstSoundMs).c_str(),
                  Figure(run.playToFirstSoundMs - run.playToFirstPictureMs).c_str(), Matched(run), run.events.size(),
                  Spread(Collect(one, [](const EventFigures& e) { return std::fabs(e.arrivalOffsetMs); })).c_str(),
                  Spread(Collect(one, [](const EventFigures& e) { return std::fabs(e.stampOffsetMs); })).c_str());
    }
    // The quantiles are taken anew over the events of all repetitions; they are not averages of
    // the rows above.
    std::printf("| %s | all | | | | | %s | %s |\n", scenario.c_str(),
                Spread(Collect(list, [](const EventFigures& e) { return std::fabs(e.arrivalOffsetMs); })).c_str(),
                Spread(Collect(list, [](const EventFigures& e) { return std::fabs(e.stampOffsetMs); })).c_str());
  }
  std::printf("\n## Goals\n\n");
  for (const auto& [scenario, list] : byScenario) PrintScenarioGoals(scenario, list);
  std::fflush(stdout);
}

}  // namespace lipsync
