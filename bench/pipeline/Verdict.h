// The headline and the goals, read from the report's runs: each of our sides
// against the strongest anchor of a mode, repetition by repetition; and per
// mode whether every side spent the bits the strongest anchor spent, without
// which the quality figures do not compare.
#pragma once

#include "bench/pipeline/Report.h"

namespace qvbench {

// Adds the headline lines, the goals, met or not, and the equal-bits checks
// to `report`.
void AddVerdict(int captureRate, Report* report);

}  // namespace qvbench
