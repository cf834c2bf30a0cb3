#!/usr/bin/env bash
# Builds one libFuzzer target (tests/fuzz/NAME.cpp) with clang and runs it.
# Usage: scripts/fuzz.sh NAME SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: scripts/fuzz.sh NAME SECONDS}
seconds=${2:-60}
./scripts/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVARDO_FUZZ=ON \
  -DVARDO_TESTS=OFF -DVARDO_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "fuzz_${name}"
mkdir -p "build-fuzz/corpus/${name}" "build-fuzz/crashes/${name}"
seeds=()
[ -d "tests/data/${name}" ] && seeds+=("tests/data/${name}")
# Small leaks inside system libraries are listed in tests/fuzz/lsan_suppressions.txt.
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Crashing inputs land in build-fuzz/crashes/NAME/; keep the small ones under
# tests/data/NAME/ with a test that replays them.
exec "./build-fuzz/tests/fuzz/fuzz_${name}" -max_total_time="${seconds}" \
  -artifact_prefix="build-fuzz/crashes/${name}/" "build-fuzz/corpus/${name}" "${seeds[@]}"
