#!/usr/bin/env bash
# Installs what is missing, builds the Release configuration and starts the
# application.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"

app=build/release/app/qvsender
if [ ! -x "$app" ]; then
  echo "run.sh: the build succeeded, but there is no application yet: nothing to start."
  exit 0
fi
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no display is set; starting a virtual X server (Xvfb :99) for the application."
  Xvfb :99 -screen 0 1920x1080x24 >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null' EXIT
  export DISPLAY=:99
  sleep 1
fi
"$app" "$@"
