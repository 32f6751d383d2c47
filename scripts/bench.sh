#!/bin/sh
# Builds the pipeline benchmark (Release, build/bench) and runs it: our
# picture path against ffmpeg, in memory at 1080p and 720p and grabbing a
# 1920x1080 X screen. Prints one markdown table. Extra arguments go to the
# benchmark, e.g.
#   scripts/bench.sh --frames-1080 500 --frames-720 2000 --capture-frames 300
#   scripts/bench.sh --memory-only
# (defaults: 1500 pictures at 1080p, 10000 at 720p for the memory-growth
# line, 600 grabbed; see bench/README.md).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qv_bench_pipeline -j"$(nproc)" >/dev/null

echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)"
echo "ffmpeg: $(ffmpeg -hide_banner -version | head -n1)"
echo
"$build/bench/pipeline/qv_bench_pipeline" "$@"
