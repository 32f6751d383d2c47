/*
 * Turns the collected runs into Markdown tables on standard output. `Print` sets the order: the
 * free-text lists, a summary for each mode that has repetitions, the table of all runs, then the
 * settings. A summary filters runs by mode and side, takes medians, and pairs runs with those of
 * the strongest anchor by repetition number. Unmeasured values travel as NaN through these steps
 * and become "n/a" only when text is made, so no step needs a separate flag for them.
 */
#include "bench/pipeline/Report.h"

#include <algorithm>
#include <cstdio>

namespace qvbench {

// Only NaN becomes "n/a"; an infinite value would be printed as such, which is why `RatioText`
// filters its inputs first.
std::string Format(double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// Takes a copy, since it drops and sorts values. With 3, NaN, 1, 2 the NaN goes and the result is
// 2; with 1, 2, 3, 4 the two middle values average to 2.5.
double Median(std::vector<double> values) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !std::isfinite(v); }), values.end());
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

namespace {

// Gives an empty string if either reading is missing, so that `Join` leaves it out of the note
// column. A rise from 1000 to 1200 KiB reads "(+200)"; a fall brings its own minus sign, so only
// the plus is added by hand.
std::string Growth(const RunFigures& f) {
  if (f.rssEarlyKiB < 0 || f.rssLateKiB < 0) return "";
  const long delta = f.rssLateKiB - f.rssEarlyKiB;
  std::string samples;
  for (long kib : f.rssSamplesKiB) samples += (samples.empty() ? "" : ", ") + std::to_string(kib);
  return "RSS " + std::to_string(f.rssEarlyKiB) + " → " + std::to_string(f.rssLateKiB) + " KiB (" +
         (delta >= 0 ? "+" : "") + std::to_string(delta) + ") from picture " + std::to_string(f.rssEarlyFrame) +
         " to " + std::to_string(f.rssLateFrame) + (samples.empty() ? "" : "; every tenth of the run: " + samples);
}

// Zero decoded pictures means there is nothing to compare, so "0/0" is never shown.
std::string Compared(const QualityFigures& q) {
  if (q.decoded == 0) return "n/a";
  return std::to_string(q.compared) + "/" + std::to_string(q.decoded);
}

// Puts the separator in only when both parts have text.
std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + "; " + b;
}

// `field` is any callable that picks one figure from a run. NaN values are passed on as they are;
// `Median` sorts them out.
template <typename Field>
std::vector<double> Values(const std::vector<const RunFigures*>& runs, Field field) {
  std::vector<double> values;
  for (const RunFigures* run : runs) values.push_back(field(*run));
  return values;
}

// "1.52× / 1.48× / 1.55×": one value per repetition, as `format` writes it.
template <typename Value>
std::string PerRepetition(const std::vector<const RunFigures*>& ours, const std::vector<const RunFigures*>& anchor,
                          Value value) {
  // Runs are matched by repetition number and not by position, because either side may lack a
  // repetition. A missing partner still takes its slot as "n/a", so the second value stays with
  // our second run. Should two anchor runs share a number, the later one is used.
  std::string text;
  for (const RunFigures* o : ours) {
    const RunFigures* a = nullptr;
    for (const RunFigures* candidate : anchor) {
      if (candidate->repetition == o->repetition) a = candidate;
    }
    text += (text.empty() ? "" : " / ") + (a ? value(*o, *a) : std::string("n/a"));
  }
  return text;
}

// 30 against 20 gives "1.50×". The finite and zero tests come first so that the division can't
// yield infinity or NaN.
std::string RatioText(double ours, double theirs) {
  if (!std::isfinite(ours) || !std::isfinite(theirs) || theirs == 0) return "n/a";
  return Format(ours / theirs, 2) + "×";
}

}  // namespace

// Repetition 0 marks the growth run, which is kept out of medians and comparisons. The pointers
// lead into `m_Runs`, so a later `Add` may leave them dangling; use them before adding more.
std::vector<const RunFigures*> Report::Runs(Mode mode, Side side) const {
  std::vector<const RunFigures*> runs;
  for (const RunFigures& run : m_Runs) {
    if (run.mode == mode && run.side == side && run.repetition > 0) runs.push_back(&run);
  }
  return runs;
}

// Starting at -1 lets even a median of 0 qualify, while a side without runs has a NaN median and
// is passed over. On a tie the side listed first in `AllSides` stays. The result points into that
// static table and remains valid.
const SideInfo* Report::StrongestAnchor(Mode mode) const {
  const SideInfo* strongest = nullptr;
  double best = -1;
  for (const SideInfo& info : AllSides()) {
    if (!info.headlineAnchor) continue;
    const double fps = Median(Values(Runs(mode, info.side), [](const RunFigures& f) { return f.fps; }));
    if (std::isfinite(fps) && fps > best) {
      best = fps;
      strongest = &info;
    }
  }
  return strongest;
}

// Prints the runs in the order they were added, the growth run included. The header, the alignment
// row and the format string must keep the same 17 columns.
void Report::PrintRuns() const {
  std::printf(
      "| rep | mode | side | pictures | asked /s | fps | latency p50 ms | latency p99 ms | CPU ms/picture "
      "| X server CPU ms/picture | peak RSS MiB | kbit/picture | SSIM-Y | PSNR-Y dB | compared/decoded | encoder threads | note |\n");
  std::printf("|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|\n");
  for (const RunFigures& f : m_Runs) {
    // The strings made by `Format` and its like are temporaries that live until this `printf` call
    // ends, so their `c_str()` pointers are good here but must not be kept.
    std::printf("| %s | %s | %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                f.repetition > 0 ? std::to_string(f.repetition).c_str() : "growth", NameOf(f.mode),
                InfoOf(f.side).name, f.frames, std::isnan(f.askedRate) ? "max" : Format(f.askedRate, 1).c_str(),
                Format(f.fps, 1).c_str(), Format(f.latencyP50Ms, 2).c_str(), Format(f.latencyP99Ms, 2).c_str(),
                Format(f.cpuMsPerFrame, 2).c_str(), Format(f.xServerCpuMsPerFrame, 2).c_str(),
                Format(f.peakRssMiB, 1).c_str(), Format(f.kbitPerFrame, 1).c_str(), Format(f.quality.ssimY, 4).c_str(),
                Format(f.quality.psnrY, 2).c_str(), Compared(f.quality).c_str(), f.threading.c_str(),
                Join(Growth(f), f.note).c_str());
  }
}

void Report::PrintSummary(Mode mode) const {
  const SideInfo* anchor = StrongestAnchor(mode);
  // Without an anchor the list stays empty and the comparison columns are left blank further down.
  const std::vector<const RunFigures*> anchorRuns = anchor ? Runs(mode, anchor->side) : std::vector<const RunFigures*>();
  if (anchor) {
    std::printf("\n%s: medians of the repetitions; against the strongest anchor (%s), repetition by repetition\n\n",
                NameOf(mode), anchor->name);
  } else {
    std::printf("\n%s: medians of the repetitions (no anchor runs in this mode)\n\n", NameOf(mode));
  }
  std::printf(
      "| side | fps | CPU ms/picture | p99 ms | kbit/picture | SSIM-Y | PSNR-Y dB | fps vs anchor | CPU vs anchor "
      "| SSIM-Y − anchor's | bits vs anchor |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---|---|---|---|\n");
  for (const SideInfo& info : AllSides()) {
    const std::vector<const RunFigures*> runs = Runs(mode, info.side);
    // A side that did not run in this mode gets no row at all, rather than a row of "n/a".
    if (runs.empty()) continue;
    auto median = [&](auto field) { return Median(Values(runs, field)); };
    // The anchor isn't compared with itself; its comparison cells stay empty. Other anchors are
    // compared like our own sides.
    const bool compare = anchor && info.side != anchor->side;
    // `per` and `median` differ in kind: the medians summarise a side over its repetitions, while
    // this lists one comparison per repetition, so the spread stays visible.
    auto per = [&](auto value) { return compare ? PerRepetition(runs, anchorRuns, value) : std::string(); };
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", info.name,
                Format(median([](const RunFigures& f) { return f.fps; }), 1).c_str(),
                Format(median([](const RunFigures& f) { return f.cpuMsPerFrame; }), 2).c_str(),
                Format(median([](const RunFigures& f) { return f.latencyP99Ms; }), 2).c_str(),
                Format(median([](const RunFigures& f) { return f.kbitPerFrame; }), 1).c_str(),
                Format(median([](const RunFigures& f) { return f.quality.ssimY; }), 4).c_str(),
                Format(median([](const RunFigures& f) { return f.quality.psnrY; }), 2).c_str(),
                per([](const RunFigures& o, const RunFigures& a) { return RatioText(o.fps, a.fps); }).c_str(),
                per([](const RunFigures& o, const RunFigures& a) { return RatioText(o.cpuMsPerFrame, a.cpuMsPerFrame); })
                    .c_str(),
                per([](const RunFigures& o, const RunFigures& a) {
                  // Similarity is compared by difference, since its values lie close together:
                  // 0.9850 against 0.9800 gives "+0.0050". A NaN on either side makes the
                  // difference NaN and so prints "n/a".
                  const double delta = o.quality.ssimY - a.quality.ssimY;
                  return std::isfinite(delta) ? (delta >= 0 ? "+" : "") + Format(delta, 4) : std::string("n/a");
                }).c_str(),
                per([](const RunFigures& o, const RunFigures& a) { return RatioText(o.kbitPerFrame, a.kbitPerFrame); })
                    .c_str());
  }
}

void Report::Print() const {
  std::printf("Machine and load:\n\n");
  for (const std::string& line : m_Machine) std::printf("- %s\n", line.c_str());
  std::printf("\nHeadline:\n\n");
  for (const std::string& line : m_Headlines) std::printf("- %s\n", line.c_str());
  std::printf("\nGoals:\n\n");
  for (const std::string& line : m_Goals) std::printf("- %s\n", line.c_str());
  std::printf("\nEqual bits:\n\n");
  for (const std::string& line : m_BitsChecks) std::printf("- %s\n", line.c_str());
  // Modes are gathered in order of first appearance. A mode with nothing but a growth run is left
  // out, as its summary would have no rows.
  std::vector<Mode> modes;
  for (const RunFigures& run : m_Runs) {
    if (run.repetition > 0 && std::find(modes.begin(), modes.end(), run.mode) == modes.end()) modes.push_back(run.mode);
  }
  for (Mode mode : modes) PrintSummary(mode);
  std::printf("\nEvery run:\n\n");
  PrintRuns();
  std::printf("\nSettings and method:\n\n");
  for (const std::string& line : m_Settings) std::printf("- %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace qvbench
