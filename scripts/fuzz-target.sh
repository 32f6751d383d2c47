#!/usr/bin/env bash
# Runs one fuzz target from its seeds for a bounded time:
#
#   scripts/fuzz-target.sh FUZZER SEEDS WORK SECONDS [libFuzzer options...]
#
# SEEDS is only read: libFuzzer writes the inputs it adds to the first corpus
# folder it is given, which is WORK/corpus, emptied at the start of each run.
# Findings (crash-*, leak-*, timeout-*, oom-*) are written to WORK. The
# dictionary SEEDS.dict is used when it exists. The exit code is the
# fuzzer's: 0 when it found nothing.
set -uo pipefail

if [ $# -lt 4 ]; then
  echo "usage: $0 FUZZER SEEDS WORK SECONDS [libFuzzer options...]" >&2
  exit 2
fi
fuzzer=$1 seeds=$2 work=$3 seconds=$4
shift 4

rm -rf "$work"
mkdir -p "$work/corpus"
options=(-max_total_time="$seconds" -rss_limit_mb=2048 -artifact_prefix="$work/")
[ -f "$seeds.dict" ] && options+=(-dict="$seeds.dict")
exec "$fuzzer" "${options[@]}" "$@" "$work/corpus" "$seeds"
