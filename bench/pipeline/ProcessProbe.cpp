/*
 * Reads clocks, CPU time and memory use from system calls and from text under /proc, and picks
 * quantiles out of measured values. The functions keep no state between calls; `RssProbe` alone
 * holds something, an open descriptor that it rereads for each sample and closes at the end.
 * Several readings report failure as -1, so callers must test for it before doing sums.
 */
#include "bench/pipeline/ProcessProbe.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace qvbench {

namespace {

double TimespecSeconds(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9; }

double TimevalSeconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; }

}  // namespace

// Whole nanoseconds in 64 bits: 2 s and 5 ns give 2000000005. The stamps have meaning only
// relative to one another, not as time of day.
int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double CpuSecondsOf(const struct rusage& usage) { return TimevalSeconds(usage.ru_utime) + TimevalSeconds(usage.ru_stime); }

double ProcessCpuSeconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSecondsOf(usage);
}

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return TimespecSeconds(t);
}

// Searches for the last ')' because the command name may itself contain brackets. The text after
// ") " begins with field 3 of the line, hence the loop's start at 3; fields 14 and 15 are user and
// system time in clock ticks. With 100 ticks a second, 250 + 50 ticks give 3 s.
double OtherProcessCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold spaces; the fields after it are plain.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoul(field);
    if (index == 15) {
      stime = std::stoul(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PeakRssKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// Writing 5 to clear_refs makes the kernel reset the peak. The explicit flush forces the write to
// happen here, so that a refusal shows in the result.
bool ResetPeakRss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  return static_cast<bool>(out.flush());
}

// A failed open is not reported here; it shows as -1 from each `ResidentKiB`.
RssProbe::RssProbe(pid_t pid) {
  const std::string path = pid == 0 ? std::string("/proc/self/statm") : "/proc/" + std::to_string(pid) + "/statm";
  m_Fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  m_PageKiB = sysconf(_SC_PAGESIZE) / 1024;
}

RssProbe::~RssProbe() {
  if (m_Fd >= 0) close(m_Fd);
}

// Reading at offset 0 gets fresh figures each time without moving a file position. One byte of the
// buffer is held back for the terminator that `strtol` needs.
long RssProbe::ResidentKiB() const {
  if (m_Fd < 0) return -1;
  char text[128];
  const ssize_t got = pread(m_Fd, text, sizeof(text) - 1, 0);
  if (got <= 0) return -1;
  text[got] = '\0';
  // "size resident shared ..." in pages.
  char* rest = nullptr;
  // This first call only steps over the total size. The next number is the resident count: 500
  // pages of 4 KiB give 2000.
  std::strtol(text, &rest, 10);
  return std::strtol(rest, nullptr, 10) * m_PageKiB;
}

// The rank is rounded up and then made zero-based: for five values and q = 0.5, 2.5 becomes rank
// 3, index 2. A q of 0 gives rank 0, which is held at index 0. `nth_element` puts just that one
// value in its sorted place, which is cheaper than a full sort.
double Quantile(std::vector<double>* values, double q) {
  if (values->empty()) return NAN;
  const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(values->size())));
  const size_t index = std::min(values->size() - 1, rank == 0 ? 0 : rank - 1);
  std::nth_element(values->begin(), values->begin() + static_cast<long>(index), values->end());
  return (*values)[index];
}

}  // namespace qvbench
