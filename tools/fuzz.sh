#!/usr/bin/env bash
# Runs every fuzz target of tests/fuzz for a while: tools/fuzz.sh BUILD SECONDS [TARGET...]
# Each target starts from its checked-in seeds and a working corpus in the build folder;
# crashing inputs are written to tests/fuzz/crashes/<target>/, where the replay tests of
# `make test` pick them up.
set -euo pipefail
build=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$root"/tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
status=0
for target in "${targets[@]}"; do
  program="$build/tests/fuzz/$target"
  if [ ! -x "$program" ]; then
    echo "fuzz: $target was not built" >&2
    status=1
    continue
  fi
  work="$build/fuzz-corpus/$target"
  mkdir -p "$work" "$root/tests/fuzz/crashes/$target"
  echo "fuzz: $target for ${seconds}s"
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$root/tests/services/lsan.supp:print_suppressions=0" \
    "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$root/tests/fuzz/crashes/$target/" "$work" "$root/tests/fuzz/corpus/$target" \
      2> "$build/fuzz-$target.log" || { status=1; echo "fuzz: $target found a fault (see $build/fuzz-$target.log)"; }
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz-$target.log" || true
done
exit $status
