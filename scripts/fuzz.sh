#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in their own build folder and runs each for a
# bounded time: the Modbus answer checks, the INI reader and editor of
# settings.ini, and mbsim's config reader. Exits non-zero when any of them
# finds a crash, a sanitizer report or a broken invariant; the input that did
# it is left in $FUZZ_BUILD_DIR/fuzz-artifacts/<target>/.
#   FUZZ_BUILD_DIR  build folder (default build-fuzz, see scripts/common.sh)
#   FUZZ_SECONDS    run time of each target in seconds (default 20; three targets)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
. scripts/common.sh
build_dir=${FUZZ_BUILD_DIR:-$(mbt_folder build-fuzz)}
seconds=${FUZZ_SECONDS:-20}

# target, corpus name, longest input
targets=(
  "AnswerChecksFuzz AnswerChecks 1100"
  "IniTextFuzz IniText 4096"
  "SimConfigFuzz SimConfig 4096"
)

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMBT_BUILD_FUZZ=ON -DMBT_BUILD_APP=OFF -DMBT_BUILD_TESTS=OFF -DMBT_BUILD_BENCH=OFF >/dev/null
names=()
for entry in "${targets[@]}"; do
  read -r target _ _ <<<"$entry"
  names+=("$target")
done
cmake --build "$build_dir" --target "${names[@]}" -j"$(nproc)"

# New inputs go to the corpus in the build folder; the checked-in seeds are
# only read.
failed=()
for entry in "${targets[@]}"; do
  read -r target name max_len <<<"$entry"
  corpus="$build_dir/fuzz-corpus/$name"
  artifacts="$build_dir/fuzz-artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  echo "== $target: $seconds s"
  if ! "$build_dir/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" \
    -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" "fuzz/corpus/$name"; then
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in ${failed[*]}; inputs in $build_dir/fuzz-artifacts/" >&2
  exit 1
fi
