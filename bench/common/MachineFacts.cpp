/*
 * Asks Linux for processor and load details afresh on each call and returns them as text for a
 * report.
 */
#include "bench/common/MachineFacts.h"

#include <sched.h>
#include <unistd.h>

#include <fstream>

namespace machinefacts {

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);) {
    // The first processor's entry stands for all; the 2 steps over the colon and the blank after
    // it.
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}

std::string UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return "unknown";
  std::string list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &set)) continue;
    // Neighbouring processors fold into one range: 0, 2 and 3 give "0,2-3".
    int last = cpu;
    while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set)) ++last;
    list += (list.empty() ? "" : ",") + std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
    cpu = last;
  }
  return list + " (" + std::to_string(CPU_COUNT(&set)) + " of " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + ")";
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace machinefacts
