// The headline and the goals, read from the report's runs: each of our sides
// against the strongest anchor of a mode, repetition by repetition.
#pragma once

#include "bench/pipeline/Report.h"

namespace qvbench {

// Adds the headline lines and the goals, met or not, to `report`.
void AddVerdict(int captureRate, Report* report);

}  // namespace qvbench
