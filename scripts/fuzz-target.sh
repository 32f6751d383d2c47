#!/usr/bin/env bash
# Runs one fuzz target: first every stored input once (the seeds and the
# inputs of past findings, all in SEEDS), then an exploration from them:
#
#   scripts/fuzz-target.sh FUZZER SEEDS WORK [libFuzzer options...]
#
# The options bound the exploration, and one of two bounds is required:
# -runs=N with a fixed -seed=S explores the same inputs on every run (the
# suite's fuzz tests), -max_total_time=SECONDS explores for that long from a
# random seed (scripts/fuzz.sh). For a fixed seed to give the same run, the
# stored inputs are handed over in the order of their names (not the file
# system's), and the fuzzer runs without address randomisation where setarch
# allows it: some of the code under test orders or compares addresses. SEEDS
# is only read: libFuzzer writes the inputs it adds to WORK/corpus,
# emptied at the start of each run, and findings (crash-*, leak-*,
# timeout-*, oom-*) to WORK. The dictionary SEEDS.dict is used when it
# exists. The exit code is the fuzzer's: 0 when it found nothing.
set -uo pipefail

usage() {
  echo "usage: $0 FUZZER SEEDS WORK (-runs=N -seed=S | -max_total_time=SECONDS) [libFuzzer options...]" >&2
  exit 2
}
[ $# -ge 3 ] || usage
fuzzer=$1 seeds=$2 work=$3
shift 3
bounded=0
for option in "$@"; do
  case $option in -runs=* | -max_total_time=*) bounded=1 ;; esac
done
[ $bounded -eq 1 ] || usage

rm -rf "$work"
mkdir -p "$work/corpus"
# A single input that runs for 25 s is a hang, not slowness.
common=(-rss_limit_mb=2048 -timeout=25 -artifact_prefix="$work/")

run=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi

stored=()
while IFS= read -r -d '' file; do
  # libFuzzer takes the list of stored inputs comma-separated.
  case $file in *,*) echo "$0: a stored input's name holds a comma: $file" >&2; exit 2 ;; esac
  stored+=("$file")
done < <(find "$seeds" -maxdepth 1 -type f -print0 | LC_ALL=C sort -z)

if [ ${#stored[@]} -gt 0 ]; then
  echo "fuzz-target: replaying the ${#stored[@]} stored inputs of $seeds"
  "${run[@]}" "$fuzzer" "${common[@]}" "${stored[@]}" || exit
  printf '%s\n' "${stored[@]}" | paste -sd, >"$work/stored-inputs"
  common+=(-seed_inputs=@"$work/stored-inputs")
fi

echo "fuzz-target: exploring ($*)"
# The corpus folder is not reloaded during the run: a reload is timed, and
# only this run writes to it.
options=("${common[@]}" -reload=0)
[ -f "$seeds.dict" ] && options+=(-dict="$seeds.dict")
exec "${run[@]}" "$fuzzer" "${options[@]}" "$@" "$work/corpus"
