#!/usr/bin/env bash
# Runs every fuzz target for MINUTES minutes from its stored inputs, with a
# random libFuzzer seed and compare tracing (the open-ended runs that the
# suite's short reproducible ones leave to it), and prints, per
# target, the executions, the edges the seeds alone cover, the edges covered
# at the end, and what it found:
#
#   scripts/fuzz.sh MINUTES [TARGET...]
#
# Builds the fuzz configuration first (scripts/build-fuzz.sh; nothing when it
# is up to date). The targets run in parallel, as many at once as this
# process may use cores (run it under taskset to give it fewer). Each
# target's run leaves its log in build/fuzz-run/<target>.log and its added
# inputs and findings in build/fuzz-run/<target>/; the seed folders are only
# read. A finding is kept as a regression case by copying it into the
# target's corpus folder. The exit code is 1 when anything was found.
set -uo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ]; then
  echo "usage: $0 MINUTES [TARGET...]" >&2
  exit 2
fi
seconds=$(($1 * 60))
shift
wanted=("$@")

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

./scripts/build-fuzz.sh >build/fuzz-build.log 2>&1 \
  || { tail -n 40 build/fuzz-build.log; echo "fuzz.sh: the fuzz build failed" >&2; exit 1; }

# "<target> <fuzzer> <seed folder>", one line a target, from the suite's own
# fuzz tests, so that this script runs what CI runs.
targets=$(ctest --test-dir build/fuzz -L fuzz --show-only=json-v1 | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    print(test["name"], test["command"][1], test["command"][2])
')
if [ ${#wanted[@]} -gt 0 ]; then
  targets=$(printf '%s\n' "$targets" | grep -E "^($(IFS='|'; echo "${wanted[*]}")) ")
fi
[ -n "$targets" ] || { echo "fuzz.sh: no such fuzz target" >&2; exit 2; }

out=build/fuzz-run
mkdir -p "$out"

# run_target <target> <fuzzer> <seeds>: writes <target>.result, one line of
# executions, seed edges, final edges, corpus size and findings.
run_target() {
  local name=$1 fuzzer=$2 seeds=$3
  local empty log=$out/$name.log work=$out/$name
  empty=$(mktemp -d)
  local seed_edges
  seed_edges=$("$fuzzer" -runs=0 "$empty" "$seeds" 2>&1 | sed -n 's/.*INITED cov: \([0-9]*\).*/\1/p' | tail -n 1)
  rmdir "$empty"
  ./scripts/fuzz-target.sh "$fuzzer" "$seeds" "$work" -max_total_time="$seconds" -print_final_stats=1 \
    >"$log" 2>&1
  local executions edges corpus findings
  executions=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
  edges=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(cd "$work" && ls -d crash-* leak-* timeout-* oom-* slow-unit-* 2>/dev/null | tr '\n' ' ')
  echo "${executions:--} ${seed_edges:--} ${edges:--} $corpus ${findings:-none}" >"$out/$name.result"
  echo "fuzz.sh: $name done" >&2
}

slots=$(nproc)
echo "fuzz.sh: $(printf '%s\n' "$targets" | wc -l) targets, $((seconds / 60)) min each, $slots at once" >&2
while read -r name fuzzer seeds; do
  while [ "$(jobs -rp | wc -l)" -ge "$slots" ]; do wait -n; done
  rm -f "$out/$name.result"
  run_target "$name" "$fuzzer" "$seeds" &
done <<<"$targets"
wait

status=0
printf '%-36s %14s %12s %11s %8s  %s\n' target executions "edges seeds" "edges end" corpus findings
while read -r name _ _; do
  read -r executions seed_edges edges corpus findings <"$out/$name.result" || findings="no result"
  printf '%-36s %14s %12s %11s %8s  %s\n' "$name" "$executions" "$seed_edges" "$edges" "$corpus" "$findings"
  [ "$findings" = none ] || status=1
done <<<"$targets"
exit $status
