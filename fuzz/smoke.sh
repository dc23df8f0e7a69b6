#!/usr/bin/env bash
# Short fuzzing run of every target, for CI: builds the `fuzz` preset (clang,
# libFuzzer, address and undefined-behaviour sanitizers) and runs each target
# for a bounded time on a scratch copy of its seeds and regression inputs.
# Any crash, leak, timeout, out-of-memory or sanitizer report fails the run;
# the inputs that show it are kept under build/fuzz/artifacts/<target>/.
#
# The targets that write a library run twice, half the time each: with the
# writers on one thread and on several (CFDLINK_THREADS, FUZZ_THREADS).
#
#   fuzz/smoke.sh                 every target, 60 s each (5 minutes)
#   FUZZ_SECONDS=600 FUZZ_TARGETS="wdb cdb" FUZZ_THREADS="1 8" fuzz/smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-pld wdb cdb pyx locate}
thread_counts=${FUZZ_THREADS:-1 4}

cmake --preset fuzz
cmake --build --preset fuzz

bin=build/fuzz/fuzz
kept=build/fuzz/artifacts
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cfdlink-fuzz-smoke.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failed=()
summary=()
for t in $targets; do
  # The locator's target writes nothing: one thread count is all it has.
  counts=$thread_counts
  [ "$t" = locate ] && counts=1
  n=$(set -- $counts; echo $#)
  share=$(( seconds / n > 0 ? seconds / n : 1 ))
  for threads in $counts; do
    name="fuzz_$t"
    [ "$n" -gt 1 ] && name="fuzz_$t, $threads threads"
    work="$scratch/$t-$threads"
    mkdir -p "$work/corpus" "$work/artifacts"
    for f in fuzz/corpus/"$t"/* fuzz/regressions/"$t"/*; do
      [ -f "$f" ] || continue
      cp "$f" "$work/corpus/$(basename "$(dirname "$f")")-$(basename "$f")"
  done
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="fuzz/$t.dict")
  echo "== $name: ${share} s"
  set +e
  CFDLINK_THREADS=$threads "$bin/fuzz_$t" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
    -print_final_stats=1 ${dict[@]+"${dict[@]}"} -artifact_prefix="$work/artifacts/" \
    "$work/corpus" >"$work/log" 2>&1 </dev/null
  rc=$?
  set -e
  grep -E '^(#[0-9]+ +DONE|stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb|slowest_unit_time_sec))' \
    "$work/log" || true
  found=$(find "$work/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  if [ "$rc" -ne 0 ] || [ -n "$found" ] || grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$work/log"; then
    failed+=("$name")
    summary+=("$name: FAILED (exit $rc) after ${execs:-?} executions")
    echo "-- $name failed (exit $rc); end of its log:"
    tail -n 60 "$work/log"
    if [ -n "$found" ]; then
      mkdir -p "$kept/$t"
      for a in $found; do
        cp "$a" "$kept/$t/"
        echo "-- kept $kept/$t/$(basename "$a")"
      done
    fi
  else
    summary+=("$name: ok, ${execs:-?} executions in ${share} s")
  fi
  done
done

echo "== fuzz summary"
printf '%s\n' "${summary[@]}"
if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  exit 1
fi
