#!/usr/bin/env bash
# Compares padprobe builds in one run, and prints markdown tables headed by the machine's CPU
# count and the storage of the library folder:
# - a library of real small files in nested folders: warm page cache, cold page cache (each
#   file's pages evicted with posix_fadvise, checked with fincore) and slow storage
#   (bench/slowfs.c, a FUSE folder that waits on every operation, at 1 ms and 5 ms): files per
#   second, system calls, bytes read from storage and FUSE operations per file, peak memory;
# - the same warm and cold on a library of large files (1 to 4 MB, LAME encodes with cover
#   pictures, ID3v1 and APE tags; bench/large_library.py), where reads sized to need show;
# - files without audio (3 of 2 MB, 1 of 20 MB) behind slowfs at 5 ms, which are searched
#   through;
# - one file that slowfs holds 2 s among 2,000, against 2 s plus the run without the hold;
# - warm runs pinned to 1, 2, 4 and all CPUs, with CPU time and context switches per file;
# - a real network share: sshfs to an sshd in a network namespace over a delayed link, cold,
#   against a TagLib reader (bench/taglib_reader.cpp) alone and under xargs -P 64.
#
#   bench/run_bench.sh [path/to/padprobe] [file count]
#
# Rows: "base", built from commit $BENCH_BASE (default 11b64bc) in a worktree under /tmp;
# "previous", built likewise from $BENCH_PREVIOUS (default 4086e33); then the given padprobe
# (default build/padprobe, else one built in build-bench) with PADPROBE_READERS=1 and with its
# default. Beside them the physical reference, bench/bare_io.c: the walk and only the reads a
# verdict needs, 64 at a time; and its io_uring counterpart, bench/uring_io.c, 64 files in
# flight on one ring per CPU, at most 8 (built where liburing is, installed when run as root);
# a table gives each build's time over theirs. Every padprobe row must print the same text
# (UTF-16LE or UTF-8, CR LF or LF: decoded and compared); the exit code is 1 when one does not.
# Environment:
#   PADPROBE_BENCH_DIR  libraries, slowfs and the mount point (a disk, not tmpfs)
#   BENCH_COUNT         files of the small library (default 10000; the second argument wins)
#   BENCH_SLOW_COUNT    files of the slow-storage library (default 500)
#   BENCH_LARGE_COUNT   files of the large library (default 1000; 0 skips; needs lame, sox and
#                       python3-mutagen, installed when run as root)
#   BENCH_DELAYS_US     slow-storage waits in microseconds (default "1000 5000"; "" skips)
#   BENCH_RUNS          timed runs per row, warm and cold (median; default 7)
#   BENCH_SLOW_RUNS     timed runs per row behind slowfs (median; default 3)
#   BENCH_EXTRA         more rows, ';'-separated "label|VAR=value ...|path"
#   BENCH_QUICK=1       smaller libraries and fewer runs, a few minutes in all (each setting
#                       above or below still wins); the defaults take about 15 minutes
#   BENCH_PREVIOUS      commit of the "previous" row (default 4086e33)
#   BENCH_SCAN          1 (default) times files without audio (3 of 2 MB, 1 of 20 MB) behind
#                       slowfs at BENCH_SCAN_DELAY_US (default 5000); 0 skips
#   BENCH_SHARE_COUNT   files on the network share (sshfs over a delayed link between two
#                       network namespaces; needs root; default 500; 0 skips), timed cold for
#                       padprobe, a TagLib reader (bench/taglib_reader.cpp) alone and under
#                       xargs -P 64, and the physical reference
#   BENCH_SHARE_DELAY_MS  the link's delay each way (default 2.2)
#   BENCH_SHARE_RUNS    runs per program on the share (median; default 5)
#   BENCH_CPUS          CPU counts for warm runs pinned with taskset, with CPU time and context
#                       switches per file (default "1 2 4 all"; "" skips)
#   BENCH_STALL_COUNT   files of the library in which slowfs holds one file's first open for
#                       BENCH_STALL_MS (default 2000) at BENCH_STALL_DELAY_US (default 1000) per
#                       operation, timed with and without the hold (default 2000; 0 skips)
set -euo pipefail
if [ "${BENCH_QUICK:-0}" = 1 ]; then
  : "${BENCH_COUNT:=2000}" "${BENCH_SLOW_COUNT:=200}" "${BENCH_LARGE_COUNT:=200}"
  : "${BENCH_RUNS:=3}" "${BENCH_SLOW_RUNS:=1}" "${BENCH_STALL_COUNT:=500}"
  : "${BENCH_SHARE_COUNT:=200}" "${BENCH_SHARE_RUNS:=1}" "${BENCH_CPUS=1 4 all}"
  : "${BENCH_DELAYS_US=5000}"
fi
[ $# -ge 1 ] && exe=$(realpath "$1")
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ -z "${exe:-}" ]; then
  exe=$PWD/build/padprobe
  if [ ! -x "$exe" ]; then
    cmake -S . -B build-bench -DPADPROBE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build build-bench -j"$jobs" >&2
    exe=$PWD/build-bench/padprobe
  fi
fi
count=${2:-${BENCH_COUNT:-10000}}
slow_count=${BENCH_SLOW_COUNT:-500}
base_commit=${BENCH_BASE:-11b64bc}
previous_commit=${BENCH_PREVIOUS:-4086e33}

# The cold condition needs a page cache to evict: no tmpfs or ramfs.
root=${PADPROBE_BENCH_DIR:-/tmp/padprobe-bench}
mkdir -p "$root"
case $(findmnt -n -o FSTYPE -T "$root") in
  tmpfs | ramfs) root=/var/tmp/padprobe-bench && mkdir -p "$root" ;;
esac
echo "library folder: $root ($(findmnt -n -o FSTYPE,SOURCE -T "$root"))" >&2
# The machine first: the tables mean little without it.
echo "Machine: $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'))," \
  "$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 2^20}' /proc/meminfo); load average" \
  "$(cut -d' ' -f1-3 /proc/loadavg) at the start."
echo
echo "Storage of the library folder $root:"
echo
echo '```'
findmnt -T "$root"
lsblk -d -o NAME,ROTA,MODEL,SIZE 2>/dev/null || true
echo '```'

mapfile -t sources < <(find tests/data/e2e -name '*.mp3' -size +1k | sort)
[ "${#sources[@]}" -gt 0 ] || { echo "no source files under tests/data/e2e" >&2; exit 1; }
make_library() { # count folder
  [ -f "$2/.complete-$1" ] && return
  rm -rf "$2"
  for ((i = 0; i < $1; i++)); do
    dir="$2/artist$((i / 1000))/album$((i / 50 % 20))"
    [ $((i % 50)) -eq 0 ] && mkdir -p "$dir"
    cp "${sources[i % ${#sources[@]}]}" "$dir/track$i.mp3"
  done
  touch "$2/.complete-$1"
}
make_library "$count" "$root/lib-$count"
make_library "$slow_count" "$root/lib-$slow_count"
stall_count=${BENCH_STALL_COUNT:-2000}
[ "$stall_count" -gt 0 ] && make_library "$stall_count" "$root/lib-$stall_count"

# Files with no audio that padprobe must search through: random bytes (false frame syncs
# among them) and zeros (none).
scan_lib=$root/no-audio
if [ "${BENCH_SCAN:-1}" = 1 ] && [ ! -f "$scan_lib/.complete" ]; then
  rm -rf "$scan_lib"
  mkdir -p "$scan_lib/noise" "$scan_lib/silence"
  head -c 2000000 /dev/urandom >"$scan_lib/noise/random 2 MB.mp3"
  head -c 2000000 /dev/urandom >"$scan_lib/noise/random 2 MB b.mp3"
  head -c 2000000 /dev/zero >"$scan_lib/silence/zeros 2 MB.mp3"
  head -c 20000000 /dev/urandom >"$scan_lib/noise/random 20 MB.mp3"
  touch "$scan_lib/.complete"
fi

large_count=${BENCH_LARGE_COUNT:-1000}
large=()
if [ "$large_count" -gt 0 ]; then
  # The system's python3: pip environments seldom hold mutagen.
  python=python3
  /usr/bin/python3 -c 'import mutagen' 2>/dev/null && python=/usr/bin/python3
  if ! command -v lame >/dev/null || ! command -v sox >/dev/null ||
    ! "$python" -c 'import mutagen' 2>/dev/null; then
    if [ "$(id -u)" -eq 0 ]; then
      apt-get install -y lame sox python3-mutagen >&2
      python=/usr/bin/python3
    else
      echo "needs lame, sox and python3-mutagen; large library skipped" >&2
      large_count=0
    fi
  fi
fi
if [ "$large_count" -gt 0 ]; then
  large_lib=$root/large-$large_count
  if [ ! -f "$large_lib/.complete" ]; then
    start=$SECONDS
    "$python" bench/large_library.py "$large_lib" "$large_count"
    touch "$large_lib/.complete"
    echo "large library made in $((SECONDS - start)) s" >&2
  fi
  large=(--large-lib "$large_lib")
fi

[ -x "$exe" ] || { echo "no executable $exe" >&2; exit 1; }
build_commit() { # commit; prints the padprobe built from it in a worktree under /tmp
  local tree=/tmp/padprobe-base-$1
  if [ ! -x "$tree/build/padprobe" ]; then
    [ -d "$tree" ] || git worktree add --detach "$tree" "$1" >&2
    cmake -S "$tree" -B "$tree/build" -DPADPROBE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >&2
    cmake --build "$tree/build" -j"$jobs" >&2
  fi
  echo "$tree/build/padprobe"
}
base_exe=$(build_commit "$base_commit")
previous_exe=$(build_commit "$previous_commit")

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
if ! pkg-config --exists liburing && [ "$(id -u)" -eq 0 ]; then
  apt-get install -y liburing-dev >&2
fi
if pkg-config --exists liburing; then
  # shellcheck disable=SC2046 # pkg-config gives several words
  build_aside uring_io cc -pthread bench/uring_io.c $(pkg-config --cflags --libs liburing)
  uring=(--uring-reference "$root/uring_io")
else
  echo "needs the package liburing-dev; the io_uring reference skipped" >&2
fi

for tool in strace fincore taskset /usr/bin/time; do
  command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

scan=()
if [ "${BENCH_SCAN:-1}" = 1 ]; then
  scan=(--scan-lib "$scan_lib" --scan-delay-us "${BENCH_SCAN_DELAY_US:-5000}")
fi
stall=()
if [ "$stall_count" -gt 0 ]; then
  # A file halfway through the library: the others before and after it in flight.
  stall_file=$(find "$root/lib-$stall_count" -name "track$((stall_count / 2)).mp3" -printf '%P')
  [ -n "$stall_file" ] ||
    { echo "no track$((stall_count / 2)).mp3 in $root/lib-$stall_count" >&2; exit 1; }
  stall=(--stall-lib "$root/lib-$stall_count" --stall-file "$stall_file"
    --stall-ms "${BENCH_STALL_MS:-2000}" --stall-delay-us "${BENCH_STALL_DELAY_US:-1000}")
fi
delays=${BENCH_DELAYS_US-1000 5000}
slowfs=()
# The slow storage, the files without audio and the stalled file all run behind slowfs.
wants_slowfs=no
if [ -n "$delays" ] || [ ${#scan[@]} -gt 0 ] || [ ${#stall[@]} -gt 0 ]; then
  wants_slowfs=yes
fi
if [ $wants_slowfs = yes ] &&
  { ! pkg-config --exists fuse3 || ! command -v fusermount3 >/dev/null; }; then
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y fuse3 libfuse3-dev >&2
  else
    echo "needs the packages fuse3 and libfuse3-dev; slow storage skipped" >&2
    delays="" scan=() stall=() wants_slowfs=no
  fi
fi
if [ $wants_slowfs = yes ]; then
  # shellcheck disable=SC2046 # pkg-config gives several words
  build_aside slowfs cc bench/slowfs.c $(pkg-config --cflags --libs fuse3)
  slowfs=(--slowfs "$root/slowfs")
fi

# A mount point of this run's own: other runs may share the folder.
mnt=$(mktemp -d "$root/mnt.XXXXXX")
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
  [ -z "$share_dir" ] || share_down
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

# The network share: an sshd in a network namespace of its own, reached from a second one
# over a link of two vde switches (each on a tap device in its namespace) joined through
# wirefilter, which delays each packet (this kernel has no netem). sshfs runs in the client's
# namespace and mounts in this one; the state is kept in $share_dir.
share_count=${BENCH_SHARE_COUNT:-500}
share_delay=${BENCH_SHARE_DELAY_MS:-2.2}
share_server=198.18.0.1 # the benchmarking range: no host out there
share_ns=padprobe-bench-$$
share_down() {
  local pid name
  for name in sshd wirefilter switch-server switch-client; do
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
  share_dir=$(mktemp -d /tmp/padprobe-share.XXXXXX) || return 1
  local side address ssh_opts i
  ip netns add "$share_ns-server" && ip netns add "$share_ns-client" ||
    { echo "no network namespaces" >&2 && return 1; }
  for side in server client; do
    address=$share_server
    [ $side = client ] && address=198.18.0.2
    in_ns $side vde_switch -tap tap0 -s "$share_dir/switch-$side" -daemon \
      -p "$share_dir/switch-$side.pid" && sleep 0.2 && ip -n "$share_ns-$side" link show tap0 \
      >/dev/null 2>&1 || { echo "no tap device in a namespace" >&2 && return 1; }
    ip -n "$share_ns-$side" addr add "$address/30" dev tap0 &&
      ip -n "$share_ns-$side" link set tap0 up && ip -n "$share_ns-$side" link set lo up ||
      return 1
  done
  # wirefilter reads commands from its input and ends at its end: a FIFO open both ways
  # never ends.
  mkfifo "$share_dir/wirefilter.in" || return 1
  wirefilter -v "$share_dir/switch-server:$share_dir/switch-client" -d "$share_delay" \
    <>"$share_dir/wirefilter.in" >"$share_dir/wirefilter.log" 2>&1 &
  echo $! >"$share_dir/wirefilter.pid"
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
  if command -v ping >/dev/null; then
    echo "share link: $(in_ns client ping -q -c 10 -i 0.1 "$share_server" | tail -1)" >&2
  fi
  # Nothing of a mount outlives it (the kernel's caches and sshfs's own go with it), and each
  # run mounts afresh.
  share=(--share-mount "nsenter --net=/run/netns/$share_ns-client sshfs -o ro,$ssh_opts
    root@$share_server:$root/lib-$share_count" --share-source "$root/lib-$share_count"
    --share-runs "${BENCH_SHARE_RUNS:-5}" --taglib "$root/taglib_reader")
}
share=()
if [ "$share_count" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "the network share needs root (namespaces, tap devices, sshd); skipped" >&2
  else
    missing=()
    command -v sshfs >/dev/null || missing+=(sshfs)
    [ -x /usr/sbin/sshd ] || missing+=(openssh-server)
    command -v ssh-keygen >/dev/null || missing+=(openssh-client)
    command -v vde_switch >/dev/null && command -v wirefilter >/dev/null || missing+=(vde2)
    pkg-config --exists taglib || missing+=(libtag1-dev)
    [ ${#missing[@]} -eq 0 ] || apt-get install -y "${missing[@]}" >&2
    make_library "$share_count" "$root/lib-$share_count"
    # shellcheck disable=SC2046 # pkg-config gives several words
    build_aside taglib_reader c++ bench/taglib_reader.cpp $(pkg-config --cflags --libs taglib)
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

python3 bench/compare.py --lib "$root/lib-$count" --slow-lib "$root/lib-$slow_count" \
  "${large[@]}" --mountpoint "$mnt" "${slowfs[@]}" --delays-us "$delays" "${share[@]}" \
  --reference "$root/bare_io" "${uring[@]}" \
  "${scan[@]}" "${stall[@]}" --cpus "${BENCH_CPUS-1 2 4 all}" \
  --runs "${BENCH_RUNS:-7}" --slow-runs "${BENCH_SLOW_RUNS:-3}" "${rows[@]}" &
# Waited for in the background, so that a signal to this script reaches the trap at once.
compare_pid=$!
wait "$compare_pid"
compare_pid=""

echo "Cold runs evict file pages only: without root the folders' and inodes' metadata stays cached."
