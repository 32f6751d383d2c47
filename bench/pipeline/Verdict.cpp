/*
 * Turns the runs collected in a report into sentences: checks that sides spent equal bits,
 * headlines, and goals marked met or not. AddVerdict drives it, calling the Add functions in a set
 * order; they fetch runs by mode and side, work out figures and append text to the same Report
 * they read from. Where two sides are set against each other for speed or CPU, runs are first
 * paired by repetition into a Comparison, whose median feeds the headline and whose worst value
 * decides the goal. A mode or side without runs adds no line of its own, so the runs must be in
 * the report before AddVerdict is called.
 */
#include "bench/pipeline/Verdict.h"

#include <algorithm>
#include <cmath>

#include "QVVideoStream/VideoStreamProducer/VSPaceWordReader.h"

namespace qvbench {

namespace {

// Applied to the slowest repetition's ratio: against an anchor at 100 pictures a second, ours
// needs 130 in that repetition.
constexpr double kFpsGoal = 1.3;            // times the strongest anchor's pictures a second
constexpr double kCpuGoal = 0.7;            // times its CPU per picture
constexpr double kSsimTolerance = 0.005;    // SSIM-Y below the anchor's
constexpr double kLoadedLatencyMs = 16.7;   // p99 grab to last byte: one picture's time at 60 a second
constexpr double kQuietLatencyMs = 10.0;
// Sides whose bits per picture differ by more than this do not compare at
// equal bits: their rate controls were not given the same rate.
constexpr double kBitsTolerance = 0.02;

// One value per repetition of ours against the anchor's in the same repetition.
struct Comparison {
  // Holds finite numbers alone, since the functions that fill it drop the rest. An empty list
  // means that no repetition could be compared.
  std::vector<double> values;
  // NAN on an empty list, because min_element would then return end(), which must not be
  // dereferenced. NAN also fails the >= and <= tests below, so a goal without measurements cannot
  // read as met.
  double Min() const { return values.empty() ? NAN : *std::min_element(values.begin(), values.end()); }
  double Max() const { return values.empty() ? NAN : *std::max_element(values.begin(), values.end()); }
  // The qualification is needed: inside the struct a plain Median would find this member and not
  // the free function.
  double Median() const { return qvbench::Median(values); }
  bool Measured() const { return !values.empty(); }
};

// Joins the runs of two sides in one mode on their repetition number and calls value(ours, anchor)
// for each pair. A run without a partner is left out: repetitions 0, 1, 2 of ours against 0 and 2
// of the anchor give two values.
template <typename Value>
Comparison Compare(const Report& report, Mode mode, Side ours, Side anchor, Value value) {
  Comparison comparison;
  for (const RunFigures* o : report.Runs(mode, ours)) {
    for (const RunFigures* a : report.Runs(mode, anchor)) {
      if (a->repetition != o->repetition) continue;
      const double v = value(*o, *a);
      // A zero divisor gives infinity or NAN. NAN would upset the ordering that min_element and
      // max_element rely on, so such pairs are dropped here.
      if (std::isfinite(v)) comparison.values.push_back(v);
    }
  }
  return comparison;
}

// Ours in `mode` against ours at full size, repetition by repetition.
template <typename Value>
Comparison CompareWithFullSize(const Report& report, Mode mode, Side side, Value value) {
  // Pairs like Compare, but both runs belong to the same side and the second comes from
  // kMemory1080. The smaller run is passed first, so an FpsRatio above 1 means the smaller picture
  // is faster.
  Comparison comparison;
  for (const RunFigures* smaller : report.Runs(mode, side)) {
    for (const RunFigures* full : report.Runs(Mode::kMemory1080, side)) {
      if (full->repetition != smaller->repetition) continue;
      const double v = value(*smaller, *full);
      if (std::isfinite(v)) comparison.values.push_back(v);
    }
  }
  return comparison;
}

// A median over one side's own runs, not paired by repetition. Callers test the figure, or the
// ratio made from it, with std::isfinite before they count on it.
double MedianOf(const Report& report, Mode mode, Side side, double RunFigures::*field) {
  std::vector<double> values;
  for (const RunFigures* run : report.Runs(mode, side)) values.push_back(run->*field);
  return Median(values);
}

// Separate from MedianOf because ssimY sits inside the nested quality member, which a pointer to a
// member of RunFigures cannot reach.
double MedianSsim(const Report& report, Mode mode, Side side) {
  std::vector<double> values;
  for (const RunFigures* run : report.Runs(mode, side)) values.push_back(run->quality.ssimY);
  return Median(values);
}

std::string Range(const Comparison& c, int decimals, const char* unit) {
  return Format(c.Min(), decimals) + unit + "–" + Format(c.Max(), decimals) + unit;
}

std::string Verdict(bool met) { return met ? "met" : "NOT met"; }

// In these four the first argument is ours. More than 1 is better for pictures per second, less
// than 1 is better for CPU, and a negative SSIM difference means our picture is worse. 156
// pictures a second against 120 gives 1.3.
double FpsRatio(const RunFigures& o, const RunFigures& a) { return o.fps / a.fps; }
double CpuRatio(const RunFigures& o, const RunFigures& a) { return o.cpuMsPerFrame / a.cpuMsPerFrame; }
double BitsRatio(const RunFigures& o, const RunFigures& a) { return o.kbitPerFrame / a.kbitPerFrame; }
double SsimDelta(const RunFigures& o, const RunFigures& a) { return o.quality.ssimY - a.quality.ssimY; }

// "; 0.97× the ceiling's pictures per second (...) at 1.08× its CPU per
// picture", or nothing when the ceiling did not run.
std::string AgainstCeiling(const Report& report, Mode mode, Side ours) {
  const Comparison fps = Compare(report, mode, ours, Side::kCeiling, FpsRatio);
  const Comparison cpu = Compare(report, mode, ours, Side::kCeiling, CpuRatio);
  // The ceiling is optional: without a comparable run of it the caller's headline simply ends
  // earlier.
  if (!fps.Measured()) return "";
  return "; " + Format(fps.Median(), 2) + "× the pictures per second of the " + InfoOf(Side::kCeiling).name +
         " (per repetition " + Range(fps, 2, "×") + ") at " + Format(cpu.Median(), 2) + "× its CPU per picture";
}

// "memory 1920x1080, ours, 1 stripe: 1.52× the pictures per second of ...".
void AddThroughput(Report* report, Mode mode, Side ours, bool withGoals, bool withQualityGoal) {
  // A null anchor means there is nothing to compare with in this mode, so neither a headline nor a
  // goal is added.
  const SideInfo* anchor = report->StrongestAnchor(mode);
  if (anchor == nullptr || report->Runs(mode, ours).empty()) return;
  const Comparison fps = Compare(*report, mode, ours, anchor->side, FpsRatio);
  const Comparison cpu = Compare(*report, mode, ours, anchor->side, CpuRatio);
  const Comparison bits = Compare(*report, mode, ours, anchor->side, BitsRatio);
  const Comparison ssim = Compare(*report, mode, ours, anchor->side, SsimDelta);
  // Both sides may have runs and still share no repetition with a usable ratio.
  if (!fps.Measured()) return;
  const std::string who = std::string(NameOf(mode)) + ", " + InfoOf(ours).name;
  // The two SSIM-Y figures are medians of each side's own runs, while the × figures are medians of
  // paired ratios. The gap between the printed SSIM-Y values therefore need not equal the median
  // of the paired differences.
  report->AddHeadline(who + ": " + Format(fps.Median(), 2) + "× the pictures per second of " + anchor->name +
                      " (the strongest anchor; per repetition " + Range(fps, 2, "×") + "), at " +
                      Format(cpu.Median(), 2) + "× its CPU per picture, SSIM-Y " +
                      Format(MedianSsim(*report, mode, ours), 4) + " against its " +
                      Format(MedianSsim(*report, mode, anchor->side), 4) + " at " + Format(bits.Median(), 2) +
                      "× its bits per picture" + AgainstCeiling(*report, mode, ours));
  // Goals are set for one stripe. Two stripes get the headline here and are judged in
  // AddTwoStripesGoal.
  if (ours != Side::kOursOneStripe || !withGoals) return;
  // The minimum decides, not the median: ratios of 1.42, 1.35 and 1.28 have a median above 1.3 but
  // print NOT met.
  report->AddGoal(who + ": pictures per second ≥ " + Format(kFpsGoal, 1) + "× " + anchor->name + "'s in every repetition: " +
                  Range(fps, 2, "×") + ", " + Verdict(fps.Min() >= kFpsGoal));
  // Less is better here, so the maximum decides: 0.61 and 0.72 print NOT met.
  report->AddGoal(who + ": CPU per picture ≤ " + Format(kCpuGoal, 1) + "× " + anchor->name + "'s in every repetition: " +
                  Range(cpu, 2, "×") + ", " + Verdict(cpu.Measured() && cpu.Max() <= kCpuGoal));
  if (withQualityGoal) {
    // The most negative difference decides: −0.004 is met, −0.006 is not. The bits range is
    // printed beside it for the reader and does not enter this verdict; AddBitsCheck judges the
    // bits.
    report->AddGoal(who + ": SSIM-Y within " + Format(kSsimTolerance, 3) + " of " + anchor->name +
                    "'s at equal bits (bits " + Range(bits, 3, "×") + "): SSIM-Y − anchor's " + Range(ssim, 4, "") +
                    ", " + Verdict(ssim.Measured() && ssim.Min() >= -kSsimTolerance));
  }
}

// A smaller picture must cost no more than the full-size one.
void AddSmaller(Report* report, Mode mode, Side side) {
  // Needs no anchor, since the side is measured against its own full-size runs. Without those,
  // nothing is added.
  const Comparison fps = CompareWithFullSize(*report, mode, side, FpsRatio);
  const Comparison cpu = CompareWithFullSize(*report, mode, side, CpuRatio);
  if (!fps.Measured()) return;
  const std::string who = std::string(NameOf(mode)) + ", " + InfoOf(side).name;
  report->AddHeadline(who + ": " + Format(fps.Median(), 2) + "× the pictures per second of the same side at full size " +
                      "(per repetition " + Range(fps, 2, "×") + "), at " + Format(cpu.Median(), 2) +
                      "× its CPU per picture (" + Range(cpu, 2, "×") + "), SSIM-Y " +
                      Format(MedianSsim(*report, mode, side), 4) + " against its scaled source" +
                      AgainstCeiling(*report, mode, side));
  if (side != Side::kOursOneStripe) return;
  // The bar is parity, not kFpsGoal: a ratio of exactly 1.0 in the slowest repetition still counts
  // as met.
  report->AddGoal(who + ": pictures per second ≥ the full-size run's in every repetition: " + Range(fps, 2, "×") +
                  ", " + Verdict(fps.Min() >= 1.0));
  report->AddGoal(who + ": CPU per picture ≤ the full-size run's in every repetition: " + Range(cpu, 2, "×") + ", " +
                  Verdict(cpu.Measured() && cpu.Max() <= 1.0));
}

void AddTwoStripesGoal(Report* report, Mode mode) {
  const SideInfo* anchor = report->StrongestAnchor(mode);
  if (anchor == nullptr) return;
  // Both stripe counts are divided by the same anchor's figures, which puts the two medians on one
  // scale.
  const Comparison one = Compare(*report, mode, Side::kOursOneStripe, anchor->side, FpsRatio);
  const Comparison two = Compare(*report, mode, Side::kOursTwoStripes, anchor->side, FpsRatio);
  if (!one.Measured() || !two.Measured()) return;
  // Two conditions must hold: the median beats that of one stripe, and the slowest repetition
  // reaches kFpsGoal. With one stripe at 1.40 and two at 1.55, a slowest repetition of 1.32 is met
  // and one of 1.29 is not.
  report->AddGoal(std::string(NameOf(mode)) + ": two stripes ahead of " + anchor->name + " by more than one stripe (" +
                  Format(two.Median(), 2) + "× against " + Format(one.Median(), 2) + "×, medians): " +
                  Verdict(two.Median() > one.Median() && two.Min() >= kFpsGoal));
}

// Judges absolute figures, not ratios to an anchor: the rate held against captureRate, and the
// latency against fixed limits in milliseconds.
void AddPacedCapture(Report* report, int captureRate) {
  const Mode mode = Mode::kCapture60;
  for (Side side : {Side::kOursOneStripe, Side::kOursTwoStripes}) {
    const std::vector<const RunFigures*> runs = report->Runs(mode, side);
    if (runs.empty()) continue;
    std::vector<double> fps, p99;
    for (const RunFigures* run : runs) {
      fps.push_back(run->fps);
      p99.push_back(run->latencyP99Ms);
    }
    // The worst repetition is the lowest rate but the highest latency. Both vectors have at least
    // one entry, because a side without runs was skipped above.
    const double fpsMin = *std::min_element(fps.begin(), fps.end());
    const double p99Max = *std::max_element(p99.begin(), p99.end());
    const std::string who = std::string(NameOf(mode)) + " at " + std::to_string(captureRate) + " a second, " + InfoOf(side).name;
    std::string anchors;
    for (Side anchor : {Side::kFfmpegDefault, Side::kGstreamer}) {
      // An anchor whose median is not finite is left out of the list; if none remains, the
      // headline says n/a.
      const double held = MedianOf(*report, mode, anchor, &RunFigures::fps);
      if (std::isfinite(held)) anchors += std::string(anchors.empty() ? "" : ", ") + InfoOf(anchor).name + " " + Format(held, 1);
    }
    report->AddHeadline(who + ": holds " + Format(Median(fps), 1) + " pictures a second (slowest repetition " +
                        Format(fpsMin, 1) + "), p99 grab to last byte " + Format(Median(p99), 2) + " ms (worst " +
                        Format(p99Max, 2) + " ms); the anchors hold " + (anchors.empty() ? "n/a" : anchors));
    if (side != Side::kOursOneStripe) continue;
    // The 0.05 matches the one decimal printed: at a rate of 60, 59.97 shows as 60.0 and is met,
    // while 59.90 shows as 59.9 and is not.
    report->AddGoal(who + ": holds " + std::to_string(captureRate) + ".0 in every repetition (slowest " +
                    Format(fpsMin, 1) + "): " + Verdict(fpsMin >= captureRate - 0.05));
    report->AddGoal(who + ": p99 grab to last byte < " + Format(kLoadedLatencyMs, 1) +
                    " ms on this kind of machine in every repetition (worst " + Format(p99Max, 2) + " ms): " +
                    Verdict(p99Max < kLoadedLatencyMs));
    // The same worst p99 is judged a second time against the stricter limit, so 12.30 ms meets the
    // goal above and misses this one.
    report->AddGoal(who + ": p99 grab to last byte < " + Format(kQuietLatencyMs, 1) +
                    " ms, a goal for a quiet machine (see the load above; worst " + Format(p99Max, 2) + " ms): " +
                    Verdict(p99Max < kQuietLatencyMs));
  }
}

void AddGrowth(Report* report) {
  // Walks the runs of all modes and sides, the anchors included, unlike the other goals.
  for (const RunFigures& run : report->AllRuns()) {
    // One line per mode and side is enough, so the first repetition speaks for the rest. A run
    // with a negative memory reading is skipped, since no growth can be worked out from it.
    if (run.repetition != 0 || run.rssEarlyKiB < 0 || run.rssLateKiB < 0) continue;
    const long growth = run.rssLateKiB - run.rssEarlyKiB;
    // Shrinking counts as met: from 51200 to 51100 KiB prints a growth of -100. A growth of a
    // single KiB is already NOT met.
    report->AddGoal(std::string(NameOf(run.mode)) + ", " + InfoOf(run.side).name + ": resident memory from picture " +
                    std::to_string(run.rssEarlyFrame) + " to " + std::to_string(run.rssLateFrame) + " grows by " +
                    std::to_string(growth) + " KiB (goal: flat): " + Verdict(growth <= 0));
  }
}

// Shows a ratio as a signed change: 1.034 becomes +3.4 %, 0.97 becomes -3.0 %. The plus is added
// by hand; a minus comes with the number.
std::string Percent(double ratio) {
  const double percent = (ratio - 1) * 100;
  return (percent >= 0 ? "+" : "") + Format(percent, 1) + " %";
}

// Every side's median bits per picture against the strongest anchor's. The
// modes asked for a smaller picture have no anchor: their pictures are
// smaller than any other side's, so their bits are their own.
void AddBitsCheck(Report* report, Mode mode) {
  const std::string where = NameOf(mode);
  // Any pace word other than "no change" marks a mode with a smaller picture. The explanation is
  // printed only if one of our sides ran there.
  if (FirstPaceWordOf(mode) != VSPaceWordReader::kNoChange) {
    if (!report->Runs(mode, Side::kOursOneStripe).empty() || !report->Runs(mode, Side::kOursTwoStripes).empty()) {
      report->AddBitsCheck(where + ": not compared; the picture asked for is smaller than the anchors' would be, "
                                   "and none runs at that size");
    }
    return;
  }
  const SideInfo* anchor = report->StrongestAnchor(mode);
  if (anchor == nullptr) return;
  // These are medians of each side's own runs, so the ratio below can differ slightly from the
  // paired bits ratio in AddThroughput's headline.
  const double anchorBits = MedianOf(*report, mode, anchor->side, &RunFigures::kbitPerFrame);
  std::vector<double> within;
  std::string apart;
  for (const SideInfo& info : AllSides()) {
    // The anchor against itself would be 1 and say nothing.
    if (info.side == anchor->side || report->Runs(mode, info.side).empty()) continue;
    const double ratio = MedianOf(*report, mode, info.side, &RunFigures::kbitPerFrame) / anchorBits;
    // With the anchor at 200 kbit, 203 gives 1.015 and is within, while 205 gives 1.025 and is
    // listed as apart. A ratio that is not finite also goes to the apart list, so the check cannot
    // pass on it.
    if (std::isfinite(ratio) && std::fabs(ratio - 1) <= kBitsTolerance) {
      within.push_back(ratio);
    } else {
      apart += std::string(apart.empty() ? "" : ", ") + info.name + " " + Format(ratio, 3) + "× (" + Percent(ratio) + ")";
    }
  }
  // Nothing but the anchor ran in this mode.
  if (within.empty() && apart.empty()) return;
  std::string range = "n/a";
  if (!within.empty()) {
    range = Format(*std::min_element(within.begin(), within.end()), 3) + "×–" +
            Format(*std::max_element(within.begin(), within.end()), 3) + "×";
  }
  const std::string against = "bits per picture (medians) against " + std::string(anchor->name) + "'s " +
                              Format(anchorBits, 1) + " kbit (the strongest anchor)";
  // With no side apart, at least one is within because of the return above, so range holds numbers
  // here and not n/a.
  if (apart.empty()) {
    report->AddBitsCheck(where + ": " + against + ": every side within " + Format(kBitsTolerance * 100, 0) + " % (" +
                         range + ")");
  } else {
    report->AddBitsCheck(where + ": " + against + ": NOT within " + Format(kBitsTolerance * 100, 0) + " %: " + apart +
                         (within.empty() ? "" : "; the others within (" + range + ")"));
  }
}

}  // namespace

void AddVerdict(int captureRate, Report* report) {
  // The bits checks go first and cover all six modes, because the quality figures added later
  // depend on them.
  for (Mode mode : {Mode::kMemory1080, Mode::kMemory1080Smaller15, Mode::kMemory1080Smaller2, Mode::kMemory720,
                    Mode::kCaptureFast, Mode::kCapture60}) {
    AddBitsCheck(report, mode);
  }
  for (Mode mode : {Mode::kMemory1080, Mode::kCaptureFast}) {
    for (Side side : {Side::kOursOneStripe, Side::kOursTwoStripes}) {
      // The quality goal is asked for from memory at 1080p only; the fast capture mode gets the
      // speed and CPU goals.
      AddThroughput(report, mode, side, true, mode == Mode::kMemory1080);
    }
    AddTwoStripesGoal(report, mode);
  }
  for (Mode mode : {Mode::kMemory1080Smaller15, Mode::kMemory1080Smaller2}) {
    for (Side side : {Side::kOursOneStripe, Side::kOursTwoStripes}) AddSmaller(report, mode, side);
  }
  // At 720p a headline for one stripe is enough: both goal switches are off.
  AddThroughput(report, Mode::kMemory720, Side::kOursOneStripe, false, false);
  AddPacedCapture(report, captureRate);
  AddGrowth(report);
}

}  // namespace qvbench
