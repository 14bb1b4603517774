#!/usr/bin/env bash
# Builds the fuzzer of the Modbus answer checks with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) in its own build folder and
# runs it for a bounded time. Exits non-zero when it finds a crash, a
# sanitizer report or a broken invariant; the input that did it is left in
# $FUZZ_BUILD_DIR/fuzz-artifacts/.
#   FUZZ_BUILD_DIR  build folder (default build-fuzz, see scripts/common.sh)
#   FUZZ_SECONDS    run time in seconds (default 20)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
. scripts/common.sh
build_dir=${FUZZ_BUILD_DIR:-$(mbt_folder build-fuzz)}
seconds=${FUZZ_SECONDS:-20}

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMBT_BUILD_FUZZ=ON -DMBT_BUILD_APP=OFF -DMBT_BUILD_TESTS=OFF -DMBT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target AnswerChecksFuzz -j"$(nproc)"

# New inputs go to the corpus in the build folder; the checked-in seeds are
# only read.
corpus="$build_dir/fuzz-corpus/AnswerChecks"
artifacts="$build_dir/fuzz-artifacts/"
mkdir -p "$corpus" "$artifacts"
"$build_dir/fuzz/AnswerChecksFuzz" -max_total_time="$seconds" -max_len=1100 \
  -artifact_prefix="$artifacts" -print_final_stats=1 \
  "$corpus" fuzz/corpus/AnswerChecks
