#!/usr/bin/env bash
# Installs what is missing, the tests' tools and servers too (a server it
# installs is left disabled: the tests start them by hand), builds the Release
# configuration that run.sh builds and starts (one of the suite's end-to-end
# cases runs run.sh itself on that build), builds the tests labelled
# "threads", "integration" and "e2e" with ThreadSanitizer and runs those, runs the fuzz
# targets (clang: every stored input, then a short exploration from a fixed
# seed, the same on every run), then builds with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole suite. The exit code is the
# suite's; the last line is ctest's summary of the full suite.
set -uo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh tests || { echo "test.sh: installing the dependencies failed"; exit 1; }

jobs=$(nproc)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/support/tsan-suppressions.txt"
. scripts/ccache-env.sh

# configure_and_build <dir> <target> <cmake options...>
configure_and_build() {
  local dir=$1 target=$2; shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs" --target "$target" 2>&1 | tail -n 40
  return "${PIPESTATUS[0]}"
}

mkdir -p build
rm -f build/tsan-ctest.log build/fuzz-ctest.log build/asan-ctest.log
status=0

# Each stage's wall time, printed as the stage ends and again at the end,
# with the stages that failed marked, so that the last lines tell which.
stage_name="" stage_start=0 stage_failed=0 stage_times=()
stage() {
  end_stage
  stage_name=$1 stage_start=$SECONDS stage_failed=0
  echo "== $stage_name"
}
end_stage() {
  [ -n "$stage_name" ] || return 0
  local line="$stage_name: $((SECONDS - stage_start)) s"
  [ $stage_failed -eq 0 ] || line+=" (FAILED)"
  echo "== $line"
  stage_times+=("$line")
  stage_name=""
}
fail_stage() { status=1; stage_failed=1; }

# run_ctest <log> <command...>: runs a ctest, its output also kept in <log>.
run_ctest() {
  local log=$1; shift
  "$@" 2>&1 | tee "$log"
  return "${PIPESTATUS[0]}"
}

# ThreadSanitizer maps its shadow memory at fixed addresses, which a kernel
# with many bits of mmap randomisation breaks ("unexpected memory mapping");
# the runs go without address randomisation where that is so.
tsan_run=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ] && command -v setarch >/dev/null; then
  tsan_run=(setarch "$(uname -m)" -R)
fi

stage "Release build (what run.sh builds and starts)"
./scripts/build-release.sh >build/release.log 2>&1 \
  || { tail -n 40 build/release.log; echo "test.sh: the Release build failed"; fail_stage; }

stage "ThreadSanitizer build and tests (labels threads, integration and e2e)"
if configure_and_build build/tsan all -DQV_SANITIZE=thread -DQV_THREADS_ONLY=ON; then
  run_ctest build/tsan-ctest.log "${tsan_run[@]}" ctest --test-dir build/tsan \
    -L '^(threads|integration|e2e)$' --no-tests=error --output-on-failure -j "$jobs" \
    --timeout 900 || fail_stage
else
  echo "test.sh: the ThreadSanitizer build failed"; fail_stage
fi

stage "libFuzzer build and runs (clang): each parser of outside input replays its stored inputs and explores from a fixed seed"
if ./scripts/build-fuzz.sh >build/fuzz.log 2>&1; then
  run_ctest build/fuzz-ctest.log ctest --test-dir build/fuzz -L fuzz --no-tests=error \
    --output-on-failure -j "$jobs" || fail_stage
else
  tail -n 40 build/fuzz.log; echo "test.sh: the fuzz build failed"; fail_stage
fi

stage "AddressSanitizer and UndefinedBehaviorSanitizer build and tests (whole suite)"
if configure_and_build build/asan all -DQV_SANITIZE=address,undefined; then
  run_ctest build/asan-ctest.log ctest --test-dir build/asan --no-tests=error \
    --output-on-failure -j "$jobs" --timeout 900 || fail_stage
else
  echo "test.sh: the AddressSanitizer build failed"; fail_stage
  echo "0 passed, 1 failed" >build/asan-ctest.log
fi
end_stage

echo "== stage times (total $SECONDS s)"
printf '   %s\n' "${stage_times[@]}"
# The tests that failed in the earlier stages, then ctest's summary of the
# full suite as the last lines.
for log in build/tsan-ctest.log build/fuzz-ctest.log; do
  [ -f "$log" ] && sed -n '/The following tests FAILED/,/^$/{/^$/!p}' "$log" | sed "s|^|   $log: |"
done
sed -n '/tests passed/,$p' build/asan-ctest.log

exit $status
