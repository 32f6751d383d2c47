#!/usr/bin/env bash
# Configures and builds the fuzz configuration: clang, every object with
# coverage instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer,
# and the fuzz targets (fuzz_all). test.sh's fuzz stage and scripts/fuzz.sh
# both build it through this script.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/ccache-env.sh

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQV_FUZZ=ON -DQV_SANITIZE=address,undefined
cmake --build build/fuzz -j "$(nproc)" --target fuzz_all
