#!/usr/bin/env python3
"""Times padprobe builds against the bare readers under many conditions in one run, and prints
markdown tables. bench/run_bench.sh builds and makes what this needs and calls it.

A build row is "label|VAR=value VAR=value|path"; rows labelled "base" and "previous" are the ones
the others are compared with. --reference and --uring-reference name the bare readers
(bench/bare_io.c, bench/uring_io.c); each condition's limit is the faster of the two there.

Every condition runs each of its rows with the output sent to /dev/null and to a file on disk,
the rows taking turns so that a change in the machine's load falls on all. Cold runs drop the
page cache and the folder and inode caches (echo 3 > /proc/sys/vm/drop_caches, as root; else
each file's pages are evicted with posix_fadvise and the metadata stays cached); FUSE and sshfs
runs are cold too, each on a fresh mount.

    compare.py --echo-server ADDRESS PORT       (the link's echo, in the server's namespace)
    compare.py --echo-client ADDRESS PORT COUNT (prints the median round trip in ms)
"""
import argparse
import hashlib
import math
import os
import random
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

DROP = "/proc/sys/vm/drop_caches"


def library_files(root):
    return sorted(os.path.join(d, f) for d, _, names in os.walk(root) for f in names
                  if f.lower().endswith(".mp3"))


class Row:
    """A program to time. kind "padprobe" is a build, "plain" a bare reader (given folders or
    files), "xargs" is the TagLib reader under `xargs -0 -P 64 -n 8` and "xargs1" under
    `xargs -0`, fed by find (a tree) or the list of files."""

    def __init__(self, setting, kind="padprobe"):
        self.label, env, self.exe = setting.split("|")
        self.kind = kind
        self.env = dict(os.environ)
        self.env.update(kv.split("=", 1) for kv in env.split())
        self.env_text = env or "-"

    def argv(self, target):
        kind, paths = target
        if self.kind in ("padprobe", "plain"):
            recursive = ["--recursive"] if kind == "tree" and self.kind == "padprobe" else []
            return [self.exe, *recursive, *paths]
        parallel = "-P 64 -n 8 " if self.kind == "xargs" else ""
        if kind == "tree":
            feed = "find \"$@\" -iname '*.mp3' -print0"
        else:
            feed = "printf '%s\\0' \"$@\""
        return ["bash", "-c", f"{feed} | xargs -0 {parallel}\"$0\"", self.exe, *paths]


def spawn(argv, stdout, env):
    """The child in a process group of its own, so that a stopped benchmark ends all of it
    (the program under /usr/bin/time or xargs too) before it unmounts."""
    return subprocess.Popen(argv, stdout=stdout, env=env, start_new_session=True)


def run(row, target, stdout, prefix=()):
    """One run; returns seconds and the child's rusage from /usr/bin/time (peak resident KiB,
    bytes read from storage). /usr/bin/time forks it: a child forked from this Python would
    count Python's pages in its ru_maxrss."""
    with tempfile.NamedTemporaryFile("r", suffix=".usage") as usage:
        argv = ["/usr/bin/time", "-f", "%M %I", "-o", usage.name, *prefix, *row.argv(target)]
        start = time.perf_counter()
        child = spawn(argv, stdout, row.env)
        try:
            child.wait()
        except BaseException:
            os.killpg(child.pid, signal.SIGKILL)
            child.wait()
            raise
        seconds = time.perf_counter() - start
        if child.returncode != 0:
            sys.exit(f"{row.label}: exit code {child.returncode} ({' '.join(argv[:8])} ...)")
        lines = usage.read().splitlines()
    fields = lines[-1].split() if lines else []
    if len(fields) == 2:
        return seconds, int(fields[0]), int(fields[1]) * 512
    return seconds, 0, 0


def text_of(output):
    """The output as text, for comparing builds that write it in different encodings: UTF-16LE
    when every odd byte of the first line (the banner) is zero, else UTF-8; CR LF as LF. The
    banner's build date is a build setting, not work: it reads as "compiled <date>"."""
    banner = output[:output.find(b"\n") + 1 or len(output)][:256]
    banner = banner[:len(banner) // 2 * 2]
    utf16 = len(banner) >= 2 and not any(banner[1::2])
    text = output.decode("utf-16-le" if utf16 else "utf-8", errors="surrogatepass")
    text = text.replace("\r\n", "\n")
    head, blank, rest = text.partition("\n\n")
    head = re.sub(r"(, compiled )\d{4}-\d{2}-\d{2}$", r"\1<date>", head, count=1,
                  flags=re.MULTILINE)
    return head + blank + rest, "UTF-16LE" if utf16 else "UTF-8"


def digest(output, mount, source):
    """The text's digest, the mount point's paths read as the source's: the same files behind
    FUSE or sshfs print the same text as on the disk."""
    text, encoding = text_of(output)
    if mount:
        text = text.replace(mount, source)
    return hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest(), encoding


def drop_caches(files):
    """Page cache, folders and inodes, where this may; else each file's pages."""
    try:
        with open(DROP, "w") as f:
            f.write("3\n")
        return True
    except OSError:
        for path in files:
            fd = os.open(path, os.O_RDONLY)
            try:
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)
        return False


PROGRAM_FILES = {}


def warm_program(row):
    """Reads the row's programs and their shared libraries back into the cache after a drop:
    a cold run measures the library's storage, not the loading of the tools."""
    if row.exe not in PROGRAM_FILES:
        programs = [row.exe, "/usr/bin/time", "/usr/bin/taskset"]
        if row.kind.startswith("xargs"):
            programs += ["/bin/bash", "/usr/bin/find", "/usr/bin/xargs"]
        files = set(programs)
        for program in programs:
            out = subprocess.run(["ldd", program], capture_output=True, text=True,
                                 check=False).stdout
            files.update(w for w in out.split() if w.startswith("/"))
        PROGRAM_FILES[row.exe] = sorted(f for f in files if os.path.isfile(f))
    for path in PROGRAM_FILES[row.exe]:
        with open(path, "rb") as f:
            while f.read(1 << 20):
                pass


def resident_bytes(sample):
    out = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES", *sample],
                         capture_output=True, text=True, check=True).stdout
    return sum(int(x) for x in out.split())


def wait_for_mount(mountpoint, process, name):
    deadline = time.monotonic() + 20
    while not os.path.ismount(mountpoint):
        if (process and process.poll() is not None) or time.monotonic() > deadline:
            raise RuntimeError(f"{name} did not mount")
        time.sleep(0.01)


def unmount(mountpoint, process=None):
    # A program just stopped may hold the mount busy for a moment while its requests end.
    for _ in range(30):
        if subprocess.run(["fusermount3", "-u", mountpoint], stderr=subprocess.DEVNULL,
                          check=False).returncode == 0:
            break
        time.sleep(0.1)
    else:
        subprocess.run(["fusermount3", "-u", "-z", mountpoint], check=False)
    try:
        if process:
            process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class SlowMount:
    """slowfs over a folder at a mount point, for one run: a fresh mount each time so that no
    entry, attribute or page the kernel cached in an earlier run is left."""

    def __init__(self, slowfs, source, mountpoint, delay_us, extra=()):
        self.args = (slowfs, source, mountpoint, delay_us)
        self.extra = list(extra)
        self.stats = {}

    def __enter__(self):
        slowfs, source, mountpoint, delay_us = self.args
        self.stats_file = tempfile.NamedTemporaryFile("r", suffix=".slowfs")
        self.daemon = subprocess.Popen([slowfs, f"--delay-us={delay_us}",
                                        f"--stats={self.stats_file.name}", *self.extra, source,
                                        mountpoint, "-f"])
        wait_for_mount(mountpoint, self.daemon, "slowfs")
        return self

    def __exit__(self, *exc):
        unmount(self.args[2], self.daemon)
        for line in self.stats_file:
            name, value = line.split()
            self.stats[name] = int(value)
        self.stats_file.close()
        return False


class ShareMount:
    """The network share mounted for one run, by the given command with the mount point added:
    a fresh mount each time, so that nothing the client cached in an earlier run is left."""

    def __init__(self, command, mountpoint):
        self.command, self.mountpoint = command, mountpoint
        self.stats = {}

    def __enter__(self):
        subprocess.run([*self.command, self.mountpoint], check=True)
        wait_for_mount(self.mountpoint, None, "the share")
        return self

    def __exit__(self, *exc):
        unmount(self.mountpoint)
        return False


class SlowfsFactory:
    """A fresh slowfs mount for each run."""

    def __init__(self, *args):
        self.args = args

    def __call__(self):
        return SlowMount(*self.args)


class Nothing:
    stats = {}

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


class Condition:
    """One line of the tables: a target (("tree", folders) or ("files", paths)) under the
    source folder, how each run starts (warm, cold, a mount), the rows it times."""

    def __init__(self, name, source, target, rows, runs, cold=False, mount=None, pin=None,
                 sinks=("null", "file")):
        self.name, self.source, self.target, self.rows = name, source, target, rows
        self.runs, self.cold, self.mount, self.pin, self.sinks = runs, cold, mount, pin, sinks
        # slowfs's own counts of what it served go in the per-file table
        self.storage = "slowfs" if isinstance(mount, SlowfsFactory) else "disk"
        self.files = []
        self.results = {}  # (label, sink) -> {"times", "rss", "read", "ops", "bytes"}
        self.notes = []


def run_condition(c, a, started):
    """Runs every row of the condition, taking turns; the first run to a file of each row is
    the text compared."""
    mount_point = a.mountpoint if c.mount else None
    kind, paths = c.target
    files = c.files
    sample = random.Random(1).sample(files, min(20, len(files))) if c.cold else []
    digests, encodings, lines, left = {}, {}, {}, []
    out_file = os.path.join(a.out_dir, "output")
    for row in c.rows:
        for sink in c.sinks:
            c.results[(row.label, sink)] = {"times": [], "rss": 0, "read": [], "ops": [],
                                            "bytes": []}
    reps = 1
    if not c.cold and not c.mount:
        # The cache warmed, for every row alike. A warm run takes a few milliseconds, of which
        # the process's start is much: a timed run repeats it back to back for at least
        # --warm-seconds in the fastest row, and its time is the mean of those.
        fastest = min(run(row, c.target, subprocess.DEVNULL, prefix=c.pin or ())[0]
                      for row in c.rows)
        if c.runs > 1 or len(c.sinks) > 1:
            reps = max(1, min(100, math.ceil(a.warm_seconds / max(fastest, 1e-4))))
    c.reps = reps
    for _ in range(c.runs):
        for row in c.rows:
            for sink in c.sinks:
                got = c.results[(row.label, sink)]
                if c.cold or c.mount:
                    drop_caches(files)
                    warm_program(row)
                    if sample:
                        left.append(resident_bytes(sample))
                target = c.target
                if mount_point:
                    target = (kind, [p.replace(c.source, mount_point, 1) for p in paths])
                with (c.mount() if c.mount else Nothing()) as mounted:
                    seconds = 0
                    for _ in range(reps):
                        with open(out_file if sink == "file" else os.devnull, "wb") as out:
                            took, rss, read = run(row, target, out, prefix=c.pin or ())
                        seconds += took / reps
                got["times"].append(seconds)
                got["rss"] = max(got["rss"], rss)
                got["read"].append(read)
                got["ops"].append(sum(v for k, v in mounted.stats.items() if k != "bytes"))
                got["bytes"].append(mounted.stats.get("bytes", 0))
                if sink == "file" and row.label not in digests and row.kind != "plain":
                    with open(out_file, "rb") as f:
                        output = f.read()
                    lines[row.label] = output.count(b"\n")
                    if row.kind == "padprobe":
                        digests[row.label], encodings[row.label] = digest(
                            output, mount_point, c.source)
    same = len(set(digests.values())) <= 1
    if digests:
        kinds = ", ".join(f"{k} {v}" for k, v in encodings.items())
        c.notes.append(f"output of every padprobe row identical as text, the banner's build "
                       f"date aside ({kinds}): " + ("yes" if same else "NO: " + ", ".join(
                           f"{k} {v[:12]}" for k, v in digests.items())))
    for row in c.rows:
        if row.kind.startswith("xargs"):
            c.notes.append(f"{row.label} printed {lines.get(row.label, 0)} lines for "
                           f"{len(files)} files")
    if left:
        c.notes.append(f"cold check (fincore on {len(sample)} sampled files before each of "
                       f"{len(left)} runs): {sum(1 for x in left if x == 0)} found 0 bytes "
                       f"resident (max {max(left)})")
    print(f"[bench] {c.name} done at {time.monotonic() - started:.0f} s", file=sys.stderr,
          flush=True)
    return same


def median_time(c, label, sink):
    got = c.results.get((label, sink))
    return statistics.median(got["times"]) if got and got["times"] else None


def table(head, lines):
    print()
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for cells in lines:
        print("| " + " | ".join(cells) + " |")
    print()


def lines_of(conditions):
    """(condition, sink) pairs in order: a line of the tables each."""
    return [(c, sink) for c in conditions for sink in c.sinks]


def line_name(c, sink):
    return f"{c.name}, to {'/dev/null' if sink == 'null' else 'a file'}"


def cpu_sets(counts):
    """"1 all" as taskset lists of the first CPUs this process may use."""
    allowed = sorted(os.sched_getaffinity(0))
    sets = []
    for word in counts.split():
        n = len(allowed) if word == "all" else int(word)
        if n <= len(allowed):
            sets.append((n, ",".join(str(x) for x in allowed[:n])))
    return sets


def takes_many(row, paths):
    """Whether the row reads every file given: an older build takes one target."""
    if row.kind != "padprobe":
        return True
    output = subprocess.run(row.argv(("files", paths)), stdout=subprocess.PIPE, env=row.env,
                            check=False).stdout
    text = text_of(output)[0]
    return all(p in text for p in paths)


def count_syscalls(row, target):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as trace:
        run(row, target, subprocess.DEVNULL, prefix=("strace", "-c", "-f", "-o", trace.name))
        for line in trace:
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3])
    return None


def echo_server(address, port):
    server = socket.create_server((address, int(port)))
    while True:
        conn, _ = server.accept()
        with conn:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            while data := conn.recv(64):
                conn.sendall(data)


def echo_client(address, port, count):
    """The median of COUNT one-byte TCP echoes, in ms; the first (the handshake's) left out."""
    times = []
    with socket.create_connection((address, int(port)), timeout=10) as conn:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for _ in range(int(count) + 1):
            start = time.perf_counter()
            conn.sendall(b"x")
            conn.recv(64)
            times.append((time.perf_counter() - start) * 1000)
            time.sleep(0.01)
    times = sorted(times[1:])
    print(f"{statistics.median(times):.3f} {times[0]:.3f} {times[len(times) * 9 // 10]:.3f}")


def measure_rtt(a):
    out = subprocess.run([a.share_rtt], capture_output=True, text=True, check=True).stdout
    return [float(x) for x in out.split()]


def set_link(a, rtt_ms):
    """The link's delays set for the round trip asked for: wirefilter delays each way by whole
    milliseconds, so the two ways share the round trip less what the link takes undelayed; of
    that total and the ones a millisecond either side, the one whose measured round trip is the
    least not under the one asked for (a twentieth aside) is kept, so that no line is easier
    than its name. Returns the measured round trip and a note on it."""
    subprocess.run([a.share_delay, "0", "0"], check=True)
    time.sleep(0.3)
    bare = measure_rtt(a)[0]
    guess = max(0, round(rtt_ms - bare))
    tried = []
    for total in sorted({max(0, guess - 1), guess, guess + 1}):
        subprocess.run([a.share_delay, str(total // 2), str(total - total // 2)], check=True)
        time.sleep(0.3)
        tried.append((measure_rtt(a)[0], total))
    enough = [t for t in tried if t[0] >= 0.95 * rtt_ms]
    total = min(enough)[1] if enough else max(tried)[1]
    there, back = total // 2, total - total // 2
    subprocess.run([a.share_delay, str(there), str(back)], check=True)
    time.sleep(0.3)
    median, low, p90 = measure_rtt(a)
    return median, (f"round trip {median:.2f} ms measured (min {low:.2f}, 90th percentile "
                    f"{p90:.2f}; a TCP echo of 1 byte, 40 times), {bare:.2f} ms undelayed; "
                    f"wirefilter delays {there} ms one way and {back} ms the other")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--echo-server":
        return echo_server(*sys.argv[2:4])
    if len(sys.argv) > 1 and sys.argv[1] == "--echo-client":
        return echo_client(*sys.argv[2:5])
    p = argparse.ArgumentParser()
    p.add_argument("--lib", required=True, help="the library of real-sized files")
    p.add_argument("--slow-lib", required=True, help="the library behind slowfs and sshfs")
    p.add_argument("--args-lib", help="a folder of files given as arguments, warm")
    p.add_argument("--big-folder-file", help="one file named in a very large folder, warm")
    p.add_argument("--million-lib", help="a library for peak memory, warm, to /dev/null")
    p.add_argument("--real-lib", help="real files of the machine's, warm and cold")
    p.add_argument("--scan-lib", help="files without audio, behind slowfs")
    p.add_argument("--scan-delay-us", type=int, default=5000)
    p.add_argument("--stall-file", help="a file of --slow-lib that slowfs holds once")
    p.add_argument("--stall-ms", type=int, default=2000)
    p.add_argument("--stall-delay-us", type=int, default=1000)
    p.add_argument("--mountpoint", required=True)
    p.add_argument("--out-dir", required=True, help="where the output files go, on disk")
    p.add_argument("--slowfs")
    p.add_argument("--delays-us", default="1000 5000")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--warm-seconds", type=float, default=0.2,
                   help="least time of a warm run's repeats in the fastest row")
    p.add_argument("--slow-runs", type=int, default=3)
    p.add_argument("--reference", help="bench/bare_io.c")
    p.add_argument("--uring-reference", help="bench/uring_io.c")
    p.add_argument("--cpus", default="", help='CPU counts for warm runs, e.g. "1 all"')
    p.add_argument("--share-mount", help="command that mounts the share at the mount point "
                   "given after it")
    p.add_argument("--share-delay", help="command that sets the link's delay each way, in ms")
    p.add_argument("--share-rtt", help="command that prints the link's measured round trip")
    p.add_argument("--share-rtts", default="2 5", help="round trips in ms, one row each")
    p.add_argument("--share-runs", type=int, default=3)
    p.add_argument("--taglib", help="bench/taglib_reader.cpp, beside FUSE and the share")
    p.add_argument("--taglib-alone", action="store_true", help="also under plain xargs")
    p.add_argument("rows", nargs="+")
    a = p.parse_args()
    # A stopped benchmark ends its child and unmounts what it mounted, as on Ctrl-C.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    started = time.monotonic()
    builds = [Row(setting) for setting in a.rows]
    by_label = {row.label: row for row in builds}
    refs = [Row(f"{name}||{path}", "plain") for name, path in
            (("bare", a.reference), ("io_uring", a.uring_reference)) if path]
    taglib = []
    if a.taglib:
        taglib.append(Row(f"TagLib xargs -P 64||{a.taglib}", "xargs"))
        if a.taglib_alone:
            taglib.append(Row(f"TagLib alone||{a.taglib}", "xargs1"))
    local = builds + refs
    root_user = os.geteuid() == 0

    conditions = []
    notes = []

    def tree(path):
        return ("tree", [path])

    def add(c, files):
        c.files = files
        conditions.append(c)

    lib_files = library_files(a.lib)
    add(Condition("warm", a.lib, tree(a.lib), local, a.runs), lib_files)
    for n, cpus in cpu_sets(a.cpus):
        add(Condition(f"warm, {n} CPU{'s' if n > 1 else ''} (taskset)", a.lib, tree(a.lib),
                      local, a.runs, pin=("taskset", "-c", cpus)), lib_files)
    add(Condition("cold local disk", a.lib, tree(a.lib), local, a.runs, cold=True), lib_files)
    if a.real_lib:
        real = library_files(a.real_lib)
        add(Condition(f"warm, {len(real)} real files", a.real_lib, tree(a.real_lib), local,
                      a.runs), real)
        add(Condition(f"cold, {len(real)} real files", a.real_lib, tree(a.real_lib), local,
                      a.runs, cold=True), real)
    if a.args_lib:
        given = library_files(a.args_lib)
        many = [r for r in local if takes_many(r, given[:2])]
        add(Condition(f"warm, {len(given)} files as arguments", a.args_lib, ("files", given),
                      many, a.runs), given)
        notes += [f"{r.label} takes one target only: not timed on many arguments"
                  for r in local if r not in many]
    if a.big_folder_file:
        folder = os.path.dirname(a.big_folder_file)
        entries = sum(1 for _ in os.scandir(folder))
        add(Condition(f"warm, 1 file named in a folder of {entries}", folder,
                      ("files", [a.big_folder_file]), local, a.runs),
            [a.big_folder_file])
    if a.million_lib:
        million = library_files(a.million_lib)
        add(Condition(f"warm, {len(million)} files (peak memory)", a.million_lib,
                      tree(a.million_lib), local, min(a.runs, 3), sinks=("null",)), million)

    slow_files = library_files(a.slow_lib)
    folders = len({os.path.dirname(f) for f in slow_files})
    delays = [int(d) for d in a.delays_us.split()] if a.slowfs else []
    for delay in delays:
        for extra, kind in (([], "parallel lookups"),
                            (["--serial-lookups"], "one lookup at a time per folder")):
            mount = SlowfsFactory(a.slowfs, a.slow_lib, a.mountpoint, delay, extra)
            add(Condition(f"FUSE {delay / 1000:g} ms, {kind}, {len(slow_files)} files in "
                          f"{folders} folders", a.slow_lib, tree(a.slow_lib),
                          local + taglib, a.slow_runs, mount=mount), slow_files)
    if a.slowfs and a.scan_lib:
        scan = library_files(a.scan_lib)
        scan_mount = SlowfsFactory(a.slowfs, a.scan_lib, a.mountpoint, a.scan_delay_us)
        sizes = " + ".join(f"{os.path.getsize(f) / 1e6:g}" for f in scan)
        add(Condition(f"FUSE {a.scan_delay_us / 1000:g} ms, files without audio ({sizes} MB)",
                      a.scan_lib, tree(a.scan_lib), local, a.slow_runs, mount=scan_mount),
            scan)
    if a.slowfs and a.stall_file:
        for hold in (True, False):
            extra = [f"--hold=/{os.path.relpath(a.stall_file, a.slow_lib)}",
                     f"--hold-ms={a.stall_ms}"] if hold else []
            stall_mount = SlowfsFactory(a.slowfs, a.slow_lib, a.mountpoint, a.stall_delay_us,
                                        extra)
            what = f"one file held {a.stall_ms / 1000:g} s" if hold else "the same, no hold"
            add(Condition(f"FUSE {a.stall_delay_us / 1000:g} ms, {what}", a.slow_lib,
                          tree(a.slow_lib), local, a.slow_runs, mount=stall_mount),
                slow_files)
    shares = []
    if a.share_mount:
        command = a.share_mount.split()
        for rtt in [float(x) for x in a.share_rtts.split()]:
            def share_mount():
                return ShareMount(command, a.mountpoint)
            c = Condition(f"sshfs {rtt:g} ms round trip, {len(slow_files)} files", a.slow_lib,
                          tree(a.slow_lib), local + taglib, a.share_runs, mount=share_mount)
            c.rtt = rtt
            shares.append(c)
            add(c, slow_files)

    same = True
    if not root_user:
        notes.append("not root: cold runs evicted each file's pages with posix_fadvise; the "
                     "folders' and inodes' metadata stayed cached")
    for c in conditions:
        if c in shares:
            measured, note = set_link(a, c.rtt)
            c.name += f" (measured {measured:.2f} ms)"
            c.notes.append(note)
        same = run_condition(c, a, started) and same
        notes += [f"{c.name}: {n}" for n in c.notes]

    syscalls = {row.label: (count_syscalls(row, tree(a.lib)) or 0) / len(lib_files)
                for row in local}

    lines = lines_of(conditions)
    shown = builds + refs + taglib
    print()
    print(f"Time in seconds, median of the runs; library of {len(lib_files)} files "
          f"({summary(lib_files)}):")
    table(["condition", "files"] + [r.label for r in shown],
          [[line_name(c, s), str(len(c.files))]
           + [fmt(median_time(c, r.label, s), "{:.3f}") for r in shown] for c, s in lines])

    if refs:
        print("Time over the bare reader's, the faster of bare_io (64 threads) and io_uring in "
              "each line (1.00 is the limit; the aims read here):")
        table(["condition"] + [r.label for r in builds + taglib] + ["bare / io_uring"],
              [[line_name(c, s)] + [ratio(median_time(c, r.label, s), best_ref(c, s, refs))
                                    for r in builds + taglib]
               + [ratio(median_time(c, "bare", s), median_time(c, "io_uring", s))]
               for c, s in lines if any(c.results.get((r.label, s)) for r in refs)])

    previous = by_label.get("previous")
    base = by_label.get("base")
    if previous:
        others = [r for r in builds if r is not previous]
        print(f"Time over previous ({previous.exe}); past 1.05 marked SLOWER:")
        head = ["condition"] + [f"{r.label} over previous" for r in others]
        if base and "readers=1" in by_label:
            head.append("readers=1 over base")
        body = []
        for c, s in lines:
            cells = [line_name(c, s)]
            for r in others:
                cells.append(ratio(median_time(c, r.label, s), median_time(c, "previous", s),
                                   mark=r.label == "new"))
            if base and "readers=1" in by_label:
                cells.append(ratio(median_time(c, "readers=1", s), median_time(c, "base", s),
                                   mark=True))
            body.append(cells)
        table(head, body)

    print("Peak resident memory in MiB, the largest of the line's runs:")
    table(["condition"] + [r.label for r in shown],
          [[line_name(c, s)] + [fmt(rss_of(c, r.label, s), "{:.1f}") for r in shown]
           for c, s in lines])

    # sshfs counts nothing of its own here, and a FUSE client reads nothing from a disk.
    cold = [c for c in conditions if c.cold or c.storage == "slowfs"]
    print("Per file: KiB read from the disk (cold, the child's rusage), or behind slowfs the KiB "
          "it served and its operations:")
    table(["condition"] + [r.label for r in shown],
          [[line_name(c, s)] + [per_file(c, r.label, s) for r in shown]
           for c in cold for s in c.sinks])

    print(f"System calls per file, warm, {len(lib_files)} files (strace -c -f):")
    table([r.label for r in local], [[f"{syscalls[r.label]:.2f}" for r in local]])

    print(f"Runs: {a.runs} per line warm and cold, {a.slow_runs} behind slowfs, "
          f"{a.share_runs} on sshfs; each row to /dev/null and to a file on disk, taking turns. "
          f"A warm run is the mean of back-to-back repeats that take at least "
          f"{a.warm_seconds:g} s in the fastest row:")
    for c in conditions:
        if getattr(c, "reps", 1) > 1:
            print(f"- {c.name}: {c.reps} repeats")
    for note in notes:
        print(f"- {note}")
    return 0 if same else 1


def summary(files):
    sizes = sorted(os.path.getsize(f) for f in files)
    return (f"{sizes[0] / 1e6:.2f} to {sizes[-1] / 1e6:.2f} MB, median "
            f"{sizes[len(sizes) // 2] / 1e6:.2f} MB")


def fmt(value, form):
    return "-" if value is None else form.format(value)


def best_ref(c, sink, refs):
    times = [median_time(c, r.label, sink) for r in refs]
    times = [t for t in times if t is not None]
    return min(times) if times else None


def ratio(top, bottom, mark=False):
    if top is None or bottom is None or bottom == 0:
        return "-"
    value = top / bottom
    return f"**{value:.2f} SLOWER**" if mark and value > 1.05 else f"{value:.2f}"


def rss_of(c, label, sink):
    got = c.results.get((label, sink))
    return got["rss"] / 1024 if got else None


def per_file(c, label, sink):
    """KiB read from the disk (rusage), or behind slowfs the KiB it served and its operations."""
    got = c.results.get((label, sink))
    if not got or not c.files:
        return "-"
    ops = statistics.median(got["ops"]) / len(c.files)
    if ops:
        return f"{statistics.median(got['bytes']) / len(c.files) / 1024:.1f} KiB, {ops:.1f} ops"
    return f"{statistics.median(got['read']) / len(c.files) / 1024:.1f} KiB"


if __name__ == "__main__":
    sys.exit(main())
