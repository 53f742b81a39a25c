#!/usr/bin/env bash
# One benchmark row: COUNT files named one by one, as the shell gives `padprobe *.mp3`, against
# the walk of their folder, on a local disk and behind slowfs (a FUSE folder that waits DELAY_US
# on every request; each timed run mounts it afresh, so no run finds the kernel's caches warm).
#
#   bench/named_files.sh PADPROBE [SLOWFS]
#
# PADPROBE: the built program. SLOWFS: a built bench/slowfs.c (cc bench/slowfs.c $(pkg-config
# --cflags --libs fuse3)); without it the slow row is skipped.
# Settings: NAMED_COUNT (default 5000), NAMED_RUNS (timed runs per cell, median; default 5),
# NAMED_DELAY_US (default 5000), NAMED_DIR (where the library is made; default a folder under
# /var/tmp: a disk, not tmpfs).
# Prints one line per storage: storage, count, folder seconds, named seconds, their ratio.
set -euo pipefail

padprobe=$(realpath "$1")
slowfs=${2:+$(realpath "$2")}
count=${NAMED_COUNT:-5000}
runs=${NAMED_RUNS:-5}
delay=${NAMED_DELAY_US:-5000}
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(mktemp -d "${NAMED_DIR:-/var/tmp}/padprobe-named.XXXXXX")
mnt="$root/mnt"
daemon=""
cleanup() {
  if [ -n "$daemon" ]; then
    fusermount3 -u -z "$mnt" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT

lib="$root/lib"
mkdir -p "$lib" "$mnt"
sample="$here/samples/lame_cbr16_mono_11k.mp3"
for ((i = 0; i < count; i++)); do
  cp "$sample" "$lib/track$i.mp3"
done

# Seconds of one run in folder DIR: "folder" walks it, "named" names each file.
one_run() {
  local dir=$1 how=$2 start end
  start=$(date +%s.%N)
  if [ "$how" = folder ]; then
    (cd "$dir" && "$padprobe" . >/dev/null)
  else
    (cd "$dir" && "$padprobe" ./*.mp3 >/dev/null)
  fi
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

mount_slow() {
  "$slowfs" --delay-us="$delay" "$lib" "$mnt" -f &
  daemon=$!
  for _ in $(seq 200); do
    mountpoint -q "$mnt" && return 0
    sleep 0.05
  done
  echo "slowfs did not mount" >&2
  exit 1
}

unmount_slow() {
  for _ in $(seq 30); do
    fusermount3 -u "$mnt" 2>/dev/null && break
    sleep 0.1
  done
  wait "$daemon" 2>/dev/null || true
  daemon=""
}

# Storage: "local" or "slow".
row() {
  local storage=$1 how times folder named
  for how in folder named; do
    times=()
    for ((r = 0; r < runs; r++)); do
      if [ "$storage" = slow ]; then
        mount_slow
        # The shell's expansion of the names lists the folder once, as a user's shell does: that
        # listing is not the program's.
        times+=("$(one_run "$mnt" "$how")")
        unmount_slow
      else
        one_run "$lib" "$how" >/dev/null # warm
        times+=("$(one_run "$lib" "$how")")
      fi
    done
    if [ "$how" = folder ]; then
      folder=$(printf '%s\n' "${times[@]}" | median)
    else
      named=$(printf '%s\n' "${times[@]}" | median)
    fi
  done
  printf '%s\t%d files\tfolder %.3f s\tnamed %.3f s\tratio %.2f\n' "$storage" "$count" \
    "$folder" "$named" "$(echo "$named / $folder" | bc -l)"
}

row local
if [ -n "$slowfs" ]; then
  row slow
fi
