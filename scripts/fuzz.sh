#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, AddressSanitizer + UBSan) and runs each one
# for a bounded time, starting from its seed corpus in fuzz/corpus/<name>/.
#
#   scripts/fuzz.sh              # every target, 60 s each
#   scripts/fuzz.sh 600 request  # one target, 10 minutes
#
# New inputs go to a scratch copy of the corpus, never into the repository. A crash, a
# sanitizer report, a leak or a hung input fails the run and leaves the input in build/fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

scripts/setup.sh </dev/null
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
echo "[fuzz] configuring and building preset fuzz" >&2
cmake --preset fuzz </dev/null >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}" </dev/null

export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1"
for name in "${targets[@]}"; do
  work="build/fuzz/corpus-$name"
  rm -rf "$work"
  mkdir -p "$work"
  cp "fuzz/corpus/$name"/* "$work"/
  # Request lines are short seeds, but long numbers and deep nesting need room to grow.
  extra=()
  [ "$name" = request ] && extra=(-max_len=4096)
  echo "[fuzz] $name for $seconds s" >&2
  if ! (cd build/fuzz && "./fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=4096 -print_final_stats=1 "${extra[@]}" "corpus-$name" \
    2>"fuzz-$name.log"); then
    tail -n 60 "build/fuzz/fuzz-$name.log" >&2
    echo "[fuzz] $name failed: see build/fuzz/fuzz-$name.log and the crash-* input there" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' \
    "build/fuzz/fuzz-$name.log" | sed "s/^/[fuzz] $name /" >&2
done
echo "[fuzz] ${#targets[@]} targets ran without a fault" >&2
