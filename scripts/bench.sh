#!/bin/sh
# Builds the pipeline benchmark (Release, build/bench) and runs it: our
# picture path against ffmpeg (default threading, and pinned to one thread)
# and GStreamer's x264enc, from memory at 1080p and 720p and grabbing a
# moving 1920x1080 X screen, three repetitions. Prints markdown. Extra
# arguments go to the benchmark, e.g.
#   scripts/bench.sh --repetitions 1 --memory-frames 300 --capture-frames 300
#   scripts/bench.sh --modes memory1080 --sides ours1,ffmpeg
# (see bench/README.md). Run it on the cores you mean to measure, e.g.
#   taskset -c 2-7 scripts/bench.sh
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"

# What only the benchmark needs, beside what scripts/install-deps.sh
# installs: GStreamer's command line, x264enc (ugly), ximagesrc (good),
# videoconvert, rawvideoparse and fdsrc (base, core).
packages="gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly"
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

"$build/bench/pipeline/qv_bench_pipeline" "$@"
