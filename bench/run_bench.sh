#!/usr/bin/env bash
# Compares padprobe builds with the bare readers in one run, under the conditions users have,
# and prints markdown tables headed by the machine's CPU count and the storage of the library
# folder. Each condition is a line of the tables, run with the output to /dev/null and to a
# file on disk:
# - warm, on all CPUs and pinned to 1 (each timed run the mean of back-to-back repeats that take
#   at least BENCH_WARM_SECONDS, default 0.2, in the fastest row); cold local disk (the page
#   cache and the folder and inode caches dropped before each run, as root, then the programs
#   and their libraries read back, so that the run reads the library cold and not the tools);
# - a library of real-sized files (30 KB to 10 MB, median about 4.5 MB), made from the bundled
#   samples by bench/large_library.py (lame and sox), and real files of the machine's where
#   there are some (BENCH_REAL_DIR, else .mp3 files found under ../shared and /usr/share);
# - 5,000 files given as arguments; one file named in a folder of 300,000; peak memory over
#   1,000,000 files;
# - FUSE (bench/slowfs.c, waiting on every operation) at 1 ms and 5 ms, with parallel lookups
#   and with one lookup at a time per folder, a fresh mount per run; files without audio behind
#   it, and one file it holds 2 s;
# - sshfs to an sshd in a network namespace over a link delayed to a 2 ms and a 5 ms round
#   trip, each measured by a TCP echo in the run and printed, a fresh mount per run;
# - beside FUSE and sshfs, a TagLib reader (bench/taglib_reader.cpp) under xargs -P 64 -n 8.
# The tables give each row's time, its time over the bare reader's (the faster of
# bench/bare_io.c, 64 threads, and bench/uring_io.c, io_uring), and over the previous build's.
#
#   bench/run_bench.sh [path/to/padprobe] [file count]
#
# Rows: "base", built from commit $BENCH_BASE (default 11b64bc, the single-stream build);
# "previous", built from $BENCH_PREVIOUS (default 6acc123); then the given padprobe (default: the
# checkout built in $PADPROBE_BENCH_DIR/build-current) with PADPROBE_READERS=1 and with its
# default. Every padprobe row must print the same text (UTF-16LE or UTF-8, CR LF or LF: decoded
# and compared); the exit code is 1 when one does not. Nothing is written into the checkout:
# sources of other commits come out by git archive, and libraries, builds and mounts go under
# $PADPROBE_BENCH_DIR.
# Environment:
#   PADPROBE_BENCH_DIR  everything the run makes (default /tmp/padprobe-bench; a disk, not tmpfs)
#   BENCH_COUNT         real-sized files of the library (default 2000, about 10 GB; the second
#                       argument wins); its first 500 (5 folders) are behind FUSE and sshfs
#   BENCH_MEDIAN_MB     the library's median file size (default 4.5)
#   BENCH_ARGS_COUNT    files given as arguments (default 5000; hard links into the library;
#                       0 skips)
#   BENCH_FOLDER_COUNT  entries of the folder in which one file is named (default 300000; 0 skips)
#   BENCH_MEMORY_COUNT  files of the peak-memory line (default 1000000, hard links of small
#                       files; 0 skips)
#   BENCH_REAL_DIR      a folder of real MP3 files (up to 400 are copied); "" skips the search
#   BENCH_DELAYS_US     FUSE waits in microseconds (default "1000 5000"; "" skips)
#   BENCH_RUNS          timed runs per row, warm and cold (median; default 5)
#   BENCH_SLOW_RUNS     timed runs per row behind slowfs (median; default 3)
#   BENCH_SHARE_RTTS_MS the share's round trips (default "2 5"; "" skips the share)
#   BENCH_SHARE_RUNS    runs per row on the share (median; default 3)
#   BENCH_TAGLIB_ALONE  1 (default) also times the TagLib reader under plain xargs
#   BENCH_CPUS          CPU counts for warm lines pinned with taskset (default "1"; "all" also
#                       pins to every CPU, which the plain warm line runs on; "" skips)
#   BENCH_SCAN          1 (default) times files without audio behind slowfs at 5 ms; 0 skips
#   BENCH_STALL         1 (default) times one file held 2 s (BENCH_STALL_MS) behind slowfs at
#                       1 ms against the same run without the hold; 0 skips
#   BENCH_EXTRA         more rows, ';'-separated "label|VAR=value ...|path"
#   BENCH_BASE, BENCH_PREVIOUS  the commits of those rows
#   BENCH_QUICK=1       300 files (3 folders behind FUSE and sshfs), 1,000 as arguments, a
#                       folder of 30,000, 20,000 for memory, one run per row, FUSE at 5 ms
#                       only, no TagLib alone (each setting above still wins): about 4 minutes, 5 the first time (builds
#                       and libraries); the defaults take about 30 minutes, 35 the first time
#                       (the library is about 10 GB)
set -euo pipefail
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  : "${BENCH_COUNT:=300}" "${BENCH_ARGS_COUNT:=1000}" "${BENCH_FOLDER_COUNT:=30000}"
  : "${BENCH_MEMORY_COUNT:=20000}" "${BENCH_RUNS:=1}" "${BENCH_SLOW_RUNS:=1}"
  : "${BENCH_SHARE_RUNS:=1}" "${BENCH_DELAYS_US=5000}" "${BENCH_TAGLIB_ALONE:=0}"
fi
[ $# -ge 1 ] && exe=$(realpath "$1")
cd "$(dirname "$0")/.."
checkout=$PWD
jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6 # a shared machine: builds take at most 6

# The cold condition needs a page cache to drop: no tmpfs or ramfs.
root=${PADPROBE_BENCH_DIR:-/tmp/padprobe-bench}
mkdir -p "$root"
case $(findmnt -n -o FSTYPE -T "$root") in
  tmpfs | ramfs) root=/var/tmp/padprobe-bench && mkdir -p "$root" ;;
esac
root=$(realpath "$root")
case $root/ in
  "$checkout"/*) echo "PADPROBE_BENCH_DIR must be outside the checkout" >&2 && exit 1 ;;
esac
echo "bench folder: $root ($(findmnt -n -o FSTYPE,SOURCE -T "$root"))" >&2
as_root=no
[ "$(id -u)" -eq 0 ] && as_root=yes
install() { # packages...: installed when run as root
  [ $# -gt 0 ] || return 0
  if [ $as_root = yes ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" >&2 ||
      { apt-get update -q >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" >&2; }
  else
    return 1
  fi
}
missing=()
command -v lame >/dev/null || missing+=(lame)
command -v sox >/dev/null || missing+=(sox)
command -v strace >/dev/null || missing+=(strace)
command -v fincore >/dev/null && command -v taskset >/dev/null || missing+=(util-linux)
[ -x /usr/bin/time ] || missing+=(time)
command -v pkg-config >/dev/null || missing+=(pkg-config)
install "${missing[@]}" || { echo "needs ${missing[*]}" >&2; exit 1; }

# The machine first: the tables mean little without it.
echo "Machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'))," \
  "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 2^20}' /proc/meminfo); load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg) at the start."
echo
echo "Storage of the bench folder $root:"
echo
echo '```'
findmnt -T "$root"
lsblk -d -o NAME,ROTA,MODEL,SIZE 2>/dev/null || true
echo '```'

# Builds: the checkout as it stands, and the commits of the base and previous rows, each from
# git archive into a folder of its own (no worktree, nothing in the checkout's git folder).
build_tree() { # source build
  # A build folder made from another checkout is made again: CMake refuses to switch its source.
  if [ -f "$2/CMakeCache.txt" ] &&
    ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$(realpath "$1")" "$2/CMakeCache.txt"; then
    rm -rf "$2"
  fi
  cmake -S "$1" -B "$2" -DPADPROBE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >&2
  cmake --build "$2" -j"$jobs" >&2
}
if [ -z "${exe:-}" ]; then
  build_tree "$checkout" "$root/build-current"
  exe=$root/build-current/padprobe
fi
[ -x "$exe" ] || { echo "no executable $exe" >&2; exit 1; }
build_commit() { # commit; prints the padprobe built from it
  local hash source build
  hash=$(git rev-parse --short=12 "$1^{commit}")
  source=$root/src-$hash build=$root/build-$hash
  if [ ! -x "$build/padprobe" ]; then
    rm -rf "$source.new" && mkdir -p "$source.new"
    git archive "$hash" | tar -x -C "$source.new"
    rm -rf "$source" && mv "$source.new" "$source"
    # The banner's date is the commit's, as a checkout gives it.
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct "$hash") build_tree "$source" "$build"
  fi
  echo "$build/padprobe"
}
base_exe=$(build_commit "${BENCH_BASE:-11b64bc}")
previous_exe=$(build_commit "${BENCH_PREVIOUS:-6acc123}")

# build_aside name compiler arguments...: $root/name, built aside and renamed, as another run
# may be running the one in place.
build_aside() {
  local name=$1 compiler=$2
  shift 2
  "$compiler" -O2 -Wall -Wextra -Werror -o "$root/$name.$$" "$@"
  mv -f "$root/$name.$$" "$root/$name"
}
build_aside bare_io cc -pthread bench/bare_io.c
uring=()
pkg-config --exists liburing || install liburing-dev || true
if pkg-config --exists liburing; then
  # shellcheck disable=SC2046 # pkg-config gives several words
  build_aside uring_io cc -pthread bench/uring_io.c $(pkg-config --cflags --libs liburing)
  uring=(--uring-reference "$root/uring_io")
else
  echo "needs the package liburing-dev; the io_uring reference skipped" >&2
fi

# The libraries, each made once under a name that says its size and kept.
count=${2:-${BENCH_COUNT:-2000}}
median=${BENCH_MEDIAN_MB:-4.5}
lib=$root/library2-$count-$median # the 2: short clips among the sizes
if [ ! -d "$lib" ]; then
  start=$SECONDS
  /usr/bin/python3 bench/large_library.py "$lib" "$count" "$median"
  sync
  echo "library made in $((SECONDS - start)) s" >&2
fi
slow_lib=$lib/artist000

# hard_links folder count sources...: count names in folders of 100, linked to the sources in
# turn. Hard links cost no data; they serve the warm lines only, where pages are shared anyway.
hard_links() {
  local folder=$1 count=$2
  shift 2
  [ -d "$folder" ] && return
  /usr/bin/python3 - "$folder.new" "$count" "$@" <<'EOF'
import os, shutil, sys
folder, count, sources = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
shutil.rmtree(folder, ignore_errors=True)
for i in range(count):
    sub = os.path.join(folder, f"{i // 10000:03}", f"{i // 100 % 100:02}")
    if i % 100 == 0:
        os.makedirs(sub)
    os.link(sources[i % len(sources)], os.path.join(sub, f"track {i}.mp3"))
EOF
  mv "$folder.new" "$folder"
}
args_count=${BENCH_ARGS_COUNT:-5000}
args=()
if [ "$args_count" -gt 0 ]; then
  mapfile -t lib_files < <(find "$lib" -name '*.mp3' | sort)
  hard_links "$root/arguments-$args_count-${lib##*/}" "$args_count" "${lib_files[@]}"
  args=(--args-lib "$root/arguments-$args_count-${lib##*/}")
fi
memory_count=${BENCH_MEMORY_COUNT:-1000000}
memory=()
if [ "$memory_count" -gt 0 ]; then
  # Many small files, each inode linked at most 65,000 times (ext4's limit).
  seeds=$root/memory-seeds
  if [ ! -d "$seeds" ]; then
    mkdir -p "$seeds.new"
    n=0
    for ((copy = 0; copy < 4; copy++)); do
      for f in tests/data/e2e/*.mp3; do
        [ "$(stat -c %s "$f")" -gt 1000 ] && cp "$f" "$seeds.new/$((n++)).mp3"
      done
    done
    mv "$seeds.new" "$seeds"
  fi
  mapfile -t seed_files < <(find "$seeds" -name '*.mp3' | sort)
  if [ $((memory_count / ${#seed_files[@]})) -ge 65000 ]; then
    echo "BENCH_MEMORY_COUNT too large for $((${#seed_files[@]})) seed files" >&2 && exit 1
  fi
  hard_links "$root/memory-$memory_count" "$memory_count" "${seed_files[@]}"
  memory=(--million-lib "$root/memory-$memory_count")
fi
folder_count=${BENCH_FOLDER_COUNT:-300000}
big_folder=()
if [ "$folder_count" -gt 0 ]; then
  folder=$root/folder-$folder_count
  named="track $((folder_count / 2)).mp3"
  if [ ! -d "$folder" ]; then
    # Empty files all but one: the folder's size is what counts.
    /usr/bin/python3 - "$folder.new" "$folder_count" <<'EOF'
import os, shutil, sys
folder, count = sys.argv[1], int(sys.argv[2])
shutil.rmtree(folder, ignore_errors=True)
os.makedirs(folder)
for i in range(count):
    os.close(os.open(os.path.join(folder, f"track {i}.mp3"), os.O_CREAT | os.O_WRONLY, 0o644))
EOF
    cp "$(find "$lib" -name '*.mp3' | sort | head -1)" "$folder.new/$named"
    mv "$folder.new" "$folder"
  fi
  big_folder=(--big-folder-file "$folder/$named")
fi
# Real files of the machine's, copied (a few hundred at most) so that cold runs own their pages.
real=()
real_source=${BENCH_REAL_DIR-auto}
if [ -n "$real_source" ]; then
  real_lib=$root/real-files
  if [ ! -d "$real_lib" ]; then
    search=("$real_source")
    [ "$real_source" = auto ] && search=("$checkout/../shared" /usr/share /srv /home)
    mapfile -t found < <(timeout 30 find "${search[@]}" -xdev -iname '*.mp3' -size +30k \
      -not -path "$root/*" -not -path "$checkout/*" 2>/dev/null | sort | head -400 || true)
    if [ "${#found[@]}" -ge 50 ]; then
      mkdir -p "$real_lib.new"
      for ((i = 0; i < ${#found[@]}; i++)); do
        mkdir -p "$real_lib.new/$((i / 100))"
        cp "${found[i]}" "$real_lib.new/$((i / 100))/$i $(basename "${found[i]}")"
      done
      mv "$real_lib.new" "$real_lib"
    else
      echo "real files: ${#found[@]} found under ${search[*]} (50 needed); that line skipped" >&2
    fi
  fi
  [ -d "$real_lib" ] && real=(--real-lib "$real_lib")
fi

# Files with no audio that padprobe must search through: random bytes (false frame syncs
# among them) and zeros (none).
scan_lib=$root/no-audio
scan=()
if [ "${BENCH_SCAN:-1}" = 1 ]; then
  if [ ! -d "$scan_lib" ]; then
    mkdir -p "$scan_lib.new/noise" "$scan_lib.new/silence"
    head -c 2000000 /dev/urandom >"$scan_lib.new/noise/random 2 MB.mp3"
    head -c 2000000 /dev/urandom >"$scan_lib.new/noise/random 2 MB b.mp3"
    head -c 2000000 /dev/zero >"$scan_lib.new/silence/zeros 2 MB.mp3"
    head -c 20000000 /dev/urandom >"$scan_lib.new/noise/random 20 MB.mp3"
    mv "$scan_lib.new" "$scan_lib"
  fi
  scan=(--scan-lib "$scan_lib" --scan-delay-us 5000)
fi
stall=()
if [ "${BENCH_STALL:-1}" = 1 ]; then
  # A file halfway through the slow library: the others before and after it in flight.
  stall_file=$(find "$slow_lib" -name '*.mp3' | sort | sed -n "$(($(find "$slow_lib" -name '*.mp3' | wc -l) / 2))p")
  stall=(--stall-file "$stall_file" --stall-ms "${BENCH_STALL_MS:-2000}" --stall-delay-us 1000)
fi

delays=${BENCH_DELAYS_US-1000 5000}
slowfs=()
taglib=()
if [ -n "$delays" ] || [ ${#scan[@]} -gt 0 ] || [ ${#stall[@]} -gt 0 ]; then
  { pkg-config --exists fuse3 && command -v fusermount3 >/dev/null; } ||
    install fuse3 libfuse3-dev || true
  if pkg-config --exists fuse3 && command -v fusermount3 >/dev/null; then
    # shellcheck disable=SC2046 # pkg-config gives several words
    build_aside slowfs cc bench/slowfs.c $(pkg-config --cflags --libs fuse3)
    slowfs=(--slowfs "$root/slowfs")
  else
    echo "needs the packages fuse3 and libfuse3-dev; FUSE lines skipped" >&2
    scan=() stall=() delays=""
  fi
fi
share_rtts=${BENCH_SHARE_RTTS_MS-2 5}
if [ -n "$delays$share_rtts" ]; then
  pkg-config --exists taglib || install libtag1-dev || true
  if pkg-config --exists taglib; then
    # shellcheck disable=SC2046 # pkg-config gives several words
    build_aside taglib_reader c++ -O2 bench/taglib_reader.cpp $(pkg-config --cflags --libs taglib)
    taglib=(--taglib "$root/taglib_reader")
    [ "${BENCH_TAGLIB_ALONE:-1}" = 1 ] && taglib+=(--taglib-alone)
  else
    echo "needs the package libtag1-dev; the TagLib rows skipped" >&2
  fi
fi

# A mount point and an output folder of this run's own: other runs may share the folder.
mnt=$(mktemp -d "$root/mnt.XXXXXX")
out=$(mktemp -d "$root/out.XXXXXX")
share_dir=""
compare_pid=""
cleanup() {
  # The timing first (it unmounts what it mounted as it ends), then a mount an interrupted run
  # left, then the share behind it. set -e holds in the trap too: each step may fail.
  if [ -n "$compare_pid" ]; then
    kill "$compare_pid" 2>/dev/null || true
    wait "$compare_pid" 2>/dev/null || true
  fi
  fusermount3 -u -z "$mnt" 2>/dev/null || true
  rmdir "$mnt" 2>/dev/null || true
  rm -rf "$out"
  [ -z "$share_dir" ] || share_down
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The network share: an sshd in a network namespace of its own, reached from a second one
# over a link of two vde switches (each a hub on a tap device in its namespace) joined through
# wirefilter, which delays the packets of each way (this kernel has no netem): the round trip
# is the two ways' delays and what the link takes undelayed, which the run measures with a TCP
# echo. sshfs runs in the client's namespace and mounts in this one; the state is kept in
# $share_dir, with the two commands the timing calls: set-delay MS MS (whole milliseconds, one
# way and the other) and rtt.
share_server=198.18.0.1 # the benchmarking range: no host out there
share_ns=padprobe-bench-$$
share_down() {
  local pid name
  for name in sshd echo wirefilter switch-server switch-client; do
    pid=$(cat "$share_dir/$name.pid" 2>/dev/null) || continue
    # sshd's sessions, and a connection still being accepted, first.
    [ $name != sshd ] || kill $(ps -o pid= --ppid "$pid") 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  ip netns del "$share_ns-server" 2>/dev/null || true
  ip netns del "$share_ns-client" 2>/dev/null || true
  rm -rf "$share_dir"
  share_dir=""
}
in_ns() { # namespace side, command...
  local side=$1
  shift
  nsenter --net="/run/netns/$share_ns-$side" "$@"
}
share_up() { # set -e does not hold here: each step says why it failed
  share_dir=$(mktemp -d "$root/share.XXXXXX") || return 1
  local side address ssh_opts i
  ip netns add "$share_ns-server" && ip netns add "$share_ns-client" ||
    { echo "no network namespaces" >&2 && return 1; }
  for side in server client; do
    address=$share_server
    [ $side = client ] && address=198.18.0.2
    in_ns $side vde_switch --hub --tap tap0 --sock "$share_dir/switch-$side" --daemon \
      --pidfile "$share_dir/switch-$side.pid" </dev/null >"$share_dir/switch-$side.log" 2>&1 &&
      sleep 0.2 && ip -n "$share_ns-$side" link show tap0 >/dev/null 2>&1 ||
      { echo "no tap device in a namespace" >&2 && return 1; }
    ip -n "$share_ns-$side" addr add "$address/30" dev tap0 &&
      ip -n "$share_ns-$side" link set tap0 up && ip -n "$share_ns-$side" link set lo up ||
      return 1
  done
  # wirefilter reads commands from its input and ends at its end: a FIFO open both ways
  # never ends. Restarted for each delay; not through dpipe, which damages packets.
  mkfifo "$share_dir/wirefilter.in" || return 1
  cat >"$share_dir/set-delay" <<EOF
#!/bin/sh
pid=\$(cat "$share_dir/wirefilter.pid" 2>/dev/null) && kill "\$pid" 2>/dev/null && sleep 0.2
wirefilter -v "$share_dir/switch-server:$share_dir/switch-client" -d "LR\$1" -d "RL\$2" \\
  <>"$share_dir/wirefilter.in" >"$share_dir/wirefilter.log" 2>&1 &
echo \$! >"$share_dir/wirefilter.pid"
EOF
  cat >"$share_dir/rtt" <<EOF
#!/bin/sh
exec nsenter --net=/run/netns/$share_ns-client /usr/bin/python3 "$checkout/bench/compare.py" \\
  --echo-client $share_server 7 40
EOF
  chmod +x "$share_dir/set-delay" "$share_dir/rtt"
  "$share_dir/set-delay" 0 0 || return 1
  setsid nsenter --net="/run/netns/$share_ns-server" /usr/bin/python3 bench/compare.py \
    --echo-server $share_server 7 </dev/null >"$share_dir/echo.log" 2>&1 &
  echo $! >"$share_dir/echo.pid"
  ssh-keygen -q -t ed25519 -N '' -f "$share_dir/host_key" &&
    ssh-keygen -q -t ed25519 -N '' -f "$share_dir/client_key" || return 1
  cp "$share_dir/client_key.pub" "$share_dir/authorized_keys"
  printf '%s\n' "ListenAddress $share_server" "HostKey $share_dir/host_key" \
    "PidFile $share_dir/sshd.pid" "AuthorizedKeysFile $share_dir/authorized_keys" \
    "PermitRootLogin prohibit-password" "PasswordAuthentication no" \
    "KbdInteractiveAuthentication no" "UsePAM no" "StrictModes no" \
    "Subsystem sftp internal-sftp" >"$share_dir/sshd_config"
  mkdir -p /run/sshd # the privilege separation folder, fixed in sshd
  in_ns server /usr/sbin/sshd -f "$share_dir/sshd_config" -E "$share_dir/sshd.log" ||
    { echo "sshd did not start" >&2 && return 1; }
  ssh_opts="IdentityFile=$share_dir/client_key,StrictHostKeyChecking=no"
  ssh_opts+=",UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR"
  local -a ssh_args
  IFS=, read -r -a ssh_args <<<"$ssh_opts"
  for ((i = 0; i < 50; i++)); do
    in_ns client ssh "${ssh_args[@]/#/-o}" "root@$share_server" true 2>/dev/null && break
    sleep 0.2
  done
  [ $i -lt 50 ] || { echo "no ssh connection over the link" >&2 && return 1; }
  "$share_dir/rtt" >/dev/null || { echo "no TCP echo over the link" >&2 && return 1; }
  # Nothing of a mount outlives it (the kernel's caches and sshfs's own go with it), and each
  # run mounts afresh.
  share=(--share-mount "nsenter --net=/run/netns/$share_ns-client sshfs -o ro,$ssh_opts
    root@$share_server:$slow_lib" --share-delay "$share_dir/set-delay"
    --share-rtt "$share_dir/rtt" --share-rtts "$share_rtts"
    --share-runs "${BENCH_SHARE_RUNS:-3}")
}
share=()
if [ -n "$share_rtts" ]; then
  if [ $as_root = no ]; then
    echo "the network share needs root (namespaces, tap devices, sshd); skipped" >&2
  else
    missing=()
    command -v sshfs >/dev/null || missing+=(sshfs)
    [ -x /usr/sbin/sshd ] || missing+=(openssh-server)
    command -v ssh-keygen >/dev/null || missing+=(openssh-client)
    command -v vde_switch >/dev/null && command -v wirefilter >/dev/null || missing+=(vde2)
    install "${missing[@]}" || true
    if ! share_up; then
      echo "network share skipped" >&2
      share_down
      share=()
    fi
  fi
fi

rows=("base||$base_exe" "previous||$previous_exe" "readers=1|PADPROBE_READERS=1|$exe" "new||$exe")
IFS=';' read -r -a extra <<<"${BENCH_EXTRA:-}"
rows+=("${extra[@]}")

start=$SECONDS
/usr/bin/python3 bench/compare.py --lib "$lib" --slow-lib "$slow_lib" "${args[@]}" \
  "${big_folder[@]}" "${memory[@]}" "${real[@]}" "${scan[@]}" "${stall[@]}" \
  --mountpoint "$mnt" --out-dir "$out" "${slowfs[@]}" --delays-us "$delays" "${share[@]}" \
  "${taglib[@]}" --reference "$root/bare_io" "${uring[@]}" --cpus "${BENCH_CPUS-1}" \
  --runs "${BENCH_RUNS:-5}" --warm-seconds "${BENCH_WARM_SECONDS:-0.2}" --slow-runs "${BENCH_SLOW_RUNS:-3}" "${rows[@]}" &
# Waited for in the background, so that a signal to this script reaches the trap at once.
compare_pid=$!
status=0
wait "$compare_pid" || status=$?
compare_pid=""
echo "Timed in $((SECONDS - start)) s."
exit $status
