#!/bin/sh
# Builds the pipeline benchmark (Release, build/bench) and runs it: our
# picture path against ffmpeg (default threading, 4 threads, one thread),
# GStreamer's x264enc and the ceiling (our encoder on ready planes), from
# memory at 1080p (also asked for smaller pictures) and 720p and grabbing a
# moving 1920x1080 X screen, three repetitions. Prints markdown. Extra
# arguments go to the benchmark, e.g.
#   scripts/bench.sh --repetitions 1 --memory-frames 300 --capture-frames 300
#   scripts/bench.sh --modes memory1080 --sides ours1,ffmpeg
# (see bench/README.md). Run it on the cores you mean to measure, e.g.
#   taskset -c 2-7 scripts/bench.sh
# --background-load N (first) adds N busy workers (stress-ng) on the same
# cores for the whole run, a load that can be repeated:
#   taskset -c 2-7 scripts/bench.sh --background-load 6 --modes paced --sides ours1
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"

# What only the benchmark needs, beside what scripts/install-deps.sh
# installs: GStreamer's command line, x264enc (ugly), ximagesrc (good),
# videoconvert, rawvideoparse, fdsrc and multifilesrc (base, good, core);
# stress-ng for --background-load.
packages="gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly stress-ng"

load=0
if [ "${1:-}" = "--background-load" ]; then
  load=${2:?--background-load needs a number of workers}
  shift 2
fi
missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $package"
  fi
done
if [ -n "$missing" ]; then
  echo "bench.sh: installing$missing" >&2
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  $sudo apt-get install -y -qq --no-install-recommends $missing >&2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_BENCH=ON -DQV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target qv_bench_pipeline -j"$(nproc)" >/dev/null

if [ "$load" -eq 0 ]; then
  exec "$build/bench/pipeline/qv_bench_pipeline" "$@"
fi
# The workers inherit this script's processors; they are ended by their
# process id however the benchmark ends.
stress-ng --cpu "$load" --cpu-method loop --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null; wait "$stress" 2>/dev/null || true' EXIT INT TERM
echo "bench.sh: $load busy workers (stress-ng, pid $stress) on the same processors" >&2
"$build/bench/pipeline/qv_bench_pipeline" "$@"
