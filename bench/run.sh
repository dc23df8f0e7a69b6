#!/usr/bin/env bash
# Scenario benchmark: cfdlink against the limit of reading its database once.
#
#   bench/run.sh [--build DIR] [--runs N] [--only NAME] [--cache DIR] [--cold]
#                [--threads "1 2 4 all"]
#
# The scenarios are generated once with cfdlink-synth into the cache folder
# (default ~/.cache/cfdlink-bench, never inside the repository). For every
# scenario and run, with the files in the page cache, it times in turn
#   cat DB > /dev/null, cat LIB > copy   (the limit L)
#   cfdlink with piped answers          (under /usr/bin/time for peak memory)
# Both write a new file: the copy and the library are removed before.
# and prints the medians as a table, a row for each count of the writers'
# threads (CFDLINK_THREADS; "all" leaves it unset: the CPUs the process may
# run on), with the md5 of what the run wrote (library and statistics file),
# which must be the same on every row of a scenario.
#
# --cold starts every timed command on an empty page cache instead (sync,
# then vm.drop_caches=3, for the whole machine): the limit is then a cold
# cat DB plus writing the library, the runs interleaved. It needs the right
# to drop caches (root outside a container) and is skipped without it.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build="$here/build/release"
runs=3
only=""
cold=false
thread_counts="1 2 4 all"
cache="${CFDLINK_BENCH_CACHE:-$HOME/.cache/cfdlink-bench}"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --cold) cold=true; shift ;;
    --threads) thread_counts=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--runs N] [--only NAME] [--cache DIR] [--cold] [--threads \"1 2 4 all\"]" >&2; exit 2 ;;
  esac
done

cfdlink="$build/cfdlink"
synth="$build/tools/synth/cfdlink-synth"
for b in "$cfdlink" "$synth"; do
  [ -x "$b" ] || { echo "$b not built (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (apt-get install time)" >&2; exit 2; }

# name | synth options | database extension | library extension | answers
scenarios=(
  "wdb-big|--kind=wdb --grid=300,300,100 --blocks=30 --openings=1000 --angles=0,315,45|wdb|lb2|1\n1\n\n\n"
  "paths-many|--kind=wdb --grid=100,100,80 --blocks=500 --openings=50000 --angles=0,350,10|wdb|lb2|1\n1\n\n\n"
  "cdb-many-steps|--kind=cdb-transient --grid=20,20,10 --species=2 --times=1,20000 --openings=200|cdb|cfdlb2|1\n2\n\n1\n\n"
  "pyx-long|--kind=pyx --grid=20,20,10 --species=2 --times=1,20000 --groups=20000 --openings=2000|cdb|cfdlb2|3\n2\n"
  # Bound by what follows the located cells: number text, profile tables, the
  # sort, the gather and the output's pages.
  "cdb-output|--kind=cdb-transient --grid=10,10,6 --blocks=4 --openings=198 --off-surface-openings=2 --species=2 --times=1,20000|cdb|cfdlb2|1\n2\n\n2\n\n"
  "wdb-output|--kind=wdb --grid=150,150,32 --blocks=500 --openings=49980 --off-surface-openings=20 --angles=0,350,10|wdb|lb2|1\n1\n\n\n"
  # 10^8 cells (2.2 GiB): on a cold cache, reading the located pages only
  # against streaming the whole file.
  "wdb-huge|--kind=wdb --grid=464,464,464 --blocks=30 --openings=2000 --angles=0,180,180|wdb|lb2|1\n1\n\n\n"
  # 100,000 output times of 2,000 openings: the profile tables (1.6 GB of
  # values with one key column) and a library of 5 GB.
  "cdb-huge|--kind=cdb-transient --grid=10,10,6 --blocks=4 --openings=2000 --species=2 --times=1,100000|cdb|cfdlb2|1\n2\n\n1\n\n"
)

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
median() { tr ' ' '\n' | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
human() { awk -v b="$1" 'BEGIN { split("B KiB MiB GiB", u); i = 1; while (b >= 1024 && i < 4) { b /= 1024; i++ } printf "%.1f %s", b, u[i] }'; }

drop_caches() { sync && sysctl -q -w vm.drop_caches=3 > /dev/null 2>&1; }
if $cold && ! drop_caches; then
  echo "cold mode skipped: dropping the page cache is not allowed here" >&2
  exit 0
fi

mkdir -p "$cache"
if $cold; then
  printf '| scenario | database | library | threads | cat DB, cold (s) | L = cat DB cold + write LIB (s) | cfdlink, cold (s) | cfdlink / L | peak memory | md5 of the outputs |\n'
  printf '|---|---|---|---|---|---|---|---|---|---|\n'
else
  printf '| scenario | database | library | threads | L = cat DB + copy LIB (s) | cfdlink (s) | cfdlink / L | peak memory | md5 of the outputs |\n'
  printf '|---|---|---|---|---|---|---|---|---|\n'
fi
# cfdlink with the writers on $1 threads ("all": the variable unset).
run_at() {
  if [ "$1" = all ]; then env -u CFDLINK_THREADS "${@:2}"; else CFDLINK_THREADS=$1 "${@:2}"; fi
}
for row in "${scenarios[@]}"; do
  IFS='|' read -r name opts dbext libext answers <<<"$row"
  [ -z "$only" ] || [ "$only" = "$name" ] || continue
  dir="$cache/$name"
  stamp="$dir/.options"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$opts" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    # shellcheck disable=SC2086
    "$synth" --output="$dir" --name=case $opts --quiet
    printf '%s' "$opts" > "$stamp"
  fi
  db="$dir/case.$dbext"
  lib="$dir/case.$libext"
  work=$(mktemp -d)
  # Warm the page cache and make the library once, so its size is known.
  cat "$db" > /dev/null
  printf "$answers" | "$cfdlink" "$dir/case.pld" > /dev/null 2>&1 || true
  t_cat=() t_limit=()
  declare -A t_run=() peaks=() sums=()
  for ((r = 0; r < runs; r++)); do
    if $cold; then
      drop_caches
      a=$(now); cat "$db" > /dev/null; b=$(now)
      t_cat+=("$(elapsed "$a" "$b")")
      cat "$lib" > /dev/null  # the copy below times the writing only
    else
      a=$(now); cat "$db" > /dev/null; b=$(now)
    fi
    c0=$(now); cat "$lib" > "$work/copy"; c=$(now)
    t_limit+=("$(awk -v x="$(elapsed "$a" "$b")" -v y="$(elapsed "$c0" "$c")" 'BEGIN { printf "%.3f", x + y }')")
    rm -f "$work/copy"
    for t in $thread_counts; do
      # cfdlink, too, writes a file that is not there yet: emptying an existing
      # library of a gigabyte (and the file system flushing it on close, as
      # ext4 does for a file truncated to nothing) costs time that the copy
      # above never pays.
      rm -f "$lib"
      if $cold; then drop_caches; fi
      a=$(now)
      printf "$answers" | run_at "$t" /usr/bin/time -f '%M' -o "$work/mem" "$cfdlink" "$dir/case.pld" > /dev/null 2>&1 || true
      b=$(now)
      t_run[$t]+=" $(elapsed "$a" "$b")"
      peaks[$t]+=" $(tail -n 1 "$work/mem")"
      sta=()
      [ -f "$dir/case.sta" ] && sta=("$dir/case.sta")
      sums[$t]=$(cat "$lib" ${sta[@]+"${sta[@]}"} | md5sum | cut -c1-12)
    done
  done
  L=$(echo "${t_limit[*]}" | median)
  sizes="$(human "$(stat -c %s "$db")") | $(human "$(stat -c %s "$lib")")"
  for t in $thread_counts; do
    T=$(echo "${t_run[$t]}" | median)
    M=$(echo "${peaks[$t]}" | median)
    ratio=$(awk -v t="$T" -v l="$L" 'BEGIN { if (l > 0) printf "%.2f", t / l; else print "n/a" }')
    if $cold; then
      K=$(echo "${t_cat[*]}" | median)
      printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$sizes" "$t" "$K" "$L" "$T" "$ratio" "$(human $((M * 1024)))" "${sums[$t]}"
    else
      printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$sizes" "$t" "$L" "$T" "$ratio" "$(human $((M * 1024)))" "${sums[$t]}"
    fi
  done
  unset t_run peaks sums
  rm -rf "$work"
done
