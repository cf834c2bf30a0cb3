#!/usr/bin/env bash
# Builds libFuzzer targets (tests/fuzz/NAME.cpp) with clang and runs each for
# a given time under the program's own picture limits, with libFuzzer's
# memory and time limits: an input that makes a reader take more than
# RSS_MB megabytes or TIMEOUT seconds counts as a failure like a crash.
#
# Usage: scripts/fuzz.sh [NAME... | all] [SECONDS]
#   NAME     one or more targets (file names under tests/fuzz/ without .cpp);
#            "all" (the default) runs every target in turn
#   SECONDS  time per target (default 60)
# Environment: RSS_MB (default 2048), TIMEOUT (default 10), JOBS (build jobs,
# default 3), FUZZ_BUILD_DIR (default build-fuzz), FUZZ_NO_BUILD=1 to skip
# the build.
#
# Failing inputs land in $FUZZ_BUILD_DIR/crashes/NAME/; a summary line per
# target says how many runs it made and what it found. Keep each failing
# input under tests/data/NAME/, where the replay tests read it in CI.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=60
names=()
for a in "$@"; do
  if [[ "$a" =~ ^[0-9]+$ ]]; then seconds=$a; else names+=("$a"); fi
done
if [ ${#names[@]} -eq 0 ] || [ "${names[0]}" = all ]; then
  names=()
  for f in tests/fuzz/*.cpp; do names+=("$(basename "$f" .cpp)"); done
fi
rss=${RSS_MB:-2048}
timeout=${TIMEOUT:-10}
build=${FUZZ_BUILD_DIR:-build-fuzz}

if [ "${FUZZ_NO_BUILD:-0}" != 1 ]; then
  ./scripts/install-deps.sh || exit 1
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVARDO_FUZZ=ON \
    -DVARDO_TESTS=OFF -DVARDO_BENCH=OFF >/dev/null || exit 1
  targets=()
  for n in "${names[@]}"; do targets+=("fuzz_${n}"); done
  cmake --build "$build" -j"${JOBS:-3}" --target "${targets[@]}" || exit 1
fi

# Small leaks inside system libraries are listed in tests/fuzz/lsan_suppressions.txt.
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
failed=0
for name in "${names[@]}"; do
  mkdir -p "$build/corpus/${name}" "$build/crashes/${name}" "$build/logs"
  seeds=()
  [ -d "tests/data/${name}" ] && seeds+=("tests/data/${name}")
  log="$build/logs/${name}.log"
  before=$(ls "$build/crashes/${name}" | wc -l)
  # -fork keeps going after a failure, so one run finds more than the first.
  "./$build/tests/fuzz/fuzz_${name}" -max_total_time="${seconds}" -rss_limit_mb="${rss}" \
    -malloc_limit_mb="${rss}" -timeout="${timeout}" -fork=1 -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -artifact_prefix="$build/crashes/${name}/" "$build/corpus/${name}" "${seeds[@]}" \
    >"$log" 2>&1
  after=$(ls "$build/crashes/${name}" | wc -l)
  runs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
  found=$((after - before))
  [ "$found" -gt 0 ] && failed=1
  # The fork mode's last status line counts "oom/timeout/crash: A/B/C".
  kinds=$(grep -o 'oom/timeout/crash: [0-9/]*' "$log" | tail -1 | cut -d' ' -f2)
  echo "${name}: ${runs:-0} runs in ${seconds} s; out of memory/timeouts/crashes ${kinds:-0/0/0}; ${found} new inputs in $build/crashes/${name}/"
done
exit $failed
