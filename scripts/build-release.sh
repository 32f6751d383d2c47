#!/usr/bin/env bash
# Configures and builds the Release configuration without tests, the one
# run.sh starts. run.sh and test.sh both build it through this script, so
# what CI builds is what a user runs.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/ccache-env.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
