#!/usr/bin/env bash
# Builds a library of 10,000 real small files in nested folders, then reports files per second
# for a warm run of padprobe over it and the system calls per file.
#   bench/run_bench.sh [path/to/padprobe] [file count]
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/padprobe}
count=${2:-10000}
lib=${PADPROBE_BENCH_DIR:-/tmp/padprobe-bench}

mapfile -t sources < <(find tests/data/e2e -name '*.mp3' -size +1k | sort)
[ "${#sources[@]}" -gt 0 ] || { echo "no source files under tests/data/e2e"; exit 1; }

if [ ! -f "$lib/.complete-$count" ]; then
  rm -rf "$lib"
  for ((i = 0; i < count; i++)); do
    dir="$lib/artist$((i / 1000))/album$((i / 50 % 20))"
    [ $((i % 50)) -eq 0 ] && mkdir -p "$dir"
    cp "${sources[i % ${#sources[@]}]}" "$dir/track$i.mp3"
  done
  touch "$lib/.complete-$count"
fi

"$exe" --recursive "$lib" >/dev/null # warm the cache
best=""
for run in 1 2 3; do
  start=$(date +%s.%N)
  "$exe" --recursive "$lib" >/dev/null
  end=$(date +%s.%N)
  t=$(echo "$end - $start" | bc -l)
  if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" -eq 1 ]; then best=$t; fi
done
printf 'files: %d  best warm run: %.3f s  files/s: %.0f\n' "$count" "$best" "$(echo "$count / $best" | bc -l)"

if command -v strace >/dev/null; then
  trace=$(mktemp)
  strace -c -f -o "$trace" "$exe" --recursive "$lib" >/dev/null
  total=$(awk '/^100.00/ {print $4}' "$trace")
  printf 'system calls: %d in all, %.2f per file\n' "$total" "$(echo "$total / $count" | bc -l)"
  sed -n '1,25p' "$trace"
  rm -f "$trace"
fi
/usr/bin/time -f 'max resident set: %M KiB' "$exe" --recursive "$lib" >/dev/null
