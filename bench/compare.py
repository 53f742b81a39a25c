#!/usr/bin/env python3
"""Times padprobe builds on a library of small files under a warm cache, a cold cache and slow
storage, and on one of large files warm and cold, and prints markdown tables.
bench/run_bench.sh builds what this needs and calls it.

A row is "label|VAR=value VAR=value|path"; the first row is the one the speed-ups refer to, a
row labelled "previous" gets speed-ups of its own. --reference names the physical reference
(bench/bare_io.c), timed beside the rows; its output is only a count. --uring-reference names
its io_uring counterpart (bench/uring_io.c), timed beside them too.
"""
import argparse
import hashlib
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time


def library_files(root):
    return sorted(os.path.join(d, f) for d, _, names in os.walk(root) for f in names
                  if f.endswith(".mp3"))


class Row:
    """A program to time. kind "padprobe" runs it with --recursive, "plain" with the folder
    alone; "xargs" is `find | xargs -0 -P 64 -n 8` over it and "xargs1" `find | xargs -0`."""

    def __init__(self, setting, kind="padprobe"):
        self.label, env, self.exe = setting.split("|")
        self.kind = kind
        self.env = dict(os.environ)
        self.env.update(kv.split("=", 1) for kv in env.split())
        self.env_text = env or "-"
        self.results = {}
        self.measured = {}
        self.maxrss_kib = 0
        self.usage = {}

    def argv(self, target):
        if self.kind == "padprobe":
            return [self.exe, "--recursive", target]
        if self.kind == "plain":
            return [self.exe, target]
        parallel = "-P 64 -n 8 " if self.kind == "xargs" else ""
        return ["bash", "-c", f"find \"$1\" -name '*.mp3' -print0 | xargs -0 {parallel}\"$0\"",
                self.exe, target]


def spawn(argv, stdout, env):
    """The child in a process group of its own, so that a stopped benchmark ends all of it
    (the program under /usr/bin/time or xargs too) before it unmounts."""
    return subprocess.Popen(argv, stdout=stdout, env=env, start_new_session=True)


def finish(child, waiting):
    try:
        return waiting()
    except BaseException:
        os.killpg(child.pid, signal.SIGKILL)
        child.wait()
        raise


def run_pinned(row, target, cpus):
    """One run on the given CPUs; returns seconds and keeps the child's user and system time
    and context switches in row.usage, from wait4 (microseconds, where /usr/bin/time gives
    hundredths)."""
    start = time.perf_counter()
    child = spawn(["taskset", "-c", cpus, *row.argv(target)], subprocess.DEVNULL, row.env)
    _, status, usage = finish(child, lambda: os.wait4(child.pid, 0))
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"{row.label}: exit code {child.returncode}")
    row.usage = {"user": usage.ru_utime, "sys": usage.ru_stime, "voluntary": usage.ru_nvcsw,
                 "involuntary": usage.ru_nivcsw}
    return seconds


def run(row, target, stdout=subprocess.DEVNULL, prefix=()):
    """One run of the row's executable; returns seconds, the child's bytes read from storage
    (ru_inblock) and its output, and keeps the child's rusage in row.usage (peak resident KiB,
    user and system seconds, voluntary and involuntary context switches). /usr/bin/time forks
    it: a child forked from this Python would count Python's pages in its ru_maxrss."""
    with tempfile.NamedTemporaryFile("r", suffix=".usage") as usage:
        timed = not prefix
        if timed:
            prefix = ("/usr/bin/time", "-f", "%M %I %U %S %w %c", "-o", usage.name)
        start = time.perf_counter()
        child = spawn([*prefix, *row.argv(target)], stdout, row.env)
        output = finish(child, lambda: child.communicate()[0])
        seconds = time.perf_counter() - start
        if child.returncode != 0:
            sys.exit(f"{row.label}: exit code {child.returncode}")
        # The last line: a child's own message to stderr comes before it.
        lines = usage.read().splitlines() if timed else []
        fields = lines[-1].split() if lines else []
    if len(fields) == 6:
        row.usage = {"rss": int(fields[0]), "user": float(fields[2]), "sys": float(fields[3]),
                     "voluntary": int(fields[4]), "involuntary": int(fields[5])}
        read_bytes = int(fields[1]) * 512
        row.maxrss_kib = max(row.maxrss_kib, row.usage["rss"])
    else:
        row.usage, read_bytes = {}, 0
    return seconds, read_bytes, output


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


def same_output(rows, results, name):
    """Whether every row printed the same text, results[label]["output"]; a note that says so,
    naming the encodings."""
    digests, encodings = {}, {}
    for row in rows:
        text, encodings[row.label] = text_of(results[row.label]["output"])
        digests[row.label] = hashlib.sha256(text.encode("utf-8", "surrogatepass")).hexdigest()
    same = len(set(digests.values())) == 1
    kinds = ", ".join(f"{k} {v}" for k, v in encodings.items())
    note = (f"{name}: output of every padprobe row identical as text, the banner's build date "
            f"aside ({kinds}): "
            + ("yes" if same else "NO: " + ", ".join(f"{k} {v[:12]}" for k, v in
                                                      digests.items())))
    return same, note


def evict(files):
    # Dirty pages would stay; the library is synced once before the cold runs.
    for path in files:
        fd = os.open(path, os.O_RDONLY)
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


def resident_bytes(sample):
    out = subprocess.run(["fincore", "--bytes", "--noheadings", "--output", "RES", *sample],
                         capture_output=True, text=True, check=True).stdout
    return sum(int(x) for x in out.split())


def measure(rows, lib, files, runs, sample_size, name, syscalls):
    """Warm and cold runs of every row on one library: files per second, system calls per file
    (when asked), bytes read from storage per file and peak resident memory, in row.measured.
    Gives whether every padprobe row printed the same text, and notes on the checks."""
    # The same text from every padprobe row, or the timings compare different work.
    outputs = {}
    for row in rows:
        row.maxrss_kib = 0
        outputs[row.label] = {"output": run(row, lib, stdout=subprocess.PIPE)[2]}
    same, note = same_output([r for r in rows if r.kind == "padprobe"], outputs, name)
    notes = [note]

    # Runs take turns across the rows, so that a change in the machine's load falls on all.
    for row in rows:
        run(row, lib)  # warm the cache
        row.times = {"warm": [], "cold": []}
        row.read, row.cached = [], []
        row.measured = {}
    for _ in range(runs):
        for row in rows:
            row.times["warm"].append(run(row, lib)[0])
    if syscalls:
        for row in rows:
            row.measured["syscalls"] = (count_syscalls(row, lib) or 0) / len(files)

    subprocess.run(["sync"], check=True)
    sample = random.Random(1).sample(files, min(sample_size, len(files)))
    left, after = [], []
    for _ in range(runs):
        for row in rows:
            evict(files)
            left.append(resident_bytes(sample))
            seconds, read_bytes, _ = run(row, lib)
            row.times["cold"].append(seconds)
            row.read.append(read_bytes)
            row.cached.append(resident_bytes(sample) / len(sample))
            after.append(row.cached[-1])
    for row in rows:
        row.measured["read"] = statistics.median(row.read) / len(files)
        row.measured["cached"] = statistics.median(row.cached)
        for key, times in row.times.items():
            row.measured[key] = len(files) / statistics.median(times)
        # On a shared machine the best warm run shows the program's own cost, the median also
        # the others' load.
        row.measured["warm best"] = len(files) / min(row.times["warm"])
        row.measured["rss"] = row.maxrss_kib
    notes.append(f"{name}: cold eviction check (fincore on {len(sample)} sampled files before "
                 f"each of {len(left)} cold runs): {sum(1 for x in left if x == 0)} of "
                 f"{len(left)} checks found 0 bytes resident (max {max(left)} bytes); after a "
                 f"run the sample held {statistics.mean(after) / 1024:.1f} KiB "
                 f"per file")
    return same, notes


def count_syscalls(row, target):
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as trace:
        run(row, target, prefix=("strace", "-c", "-f", "-o", trace.name))
        for line in trace:
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3])
    return None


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
        mountpoint = self.args[2]
        unmount(mountpoint, self.daemon)
        for line in self.stats_file:
            name, value = line.split()
            self.stats[name] = int(value)
        self.stats_file.close()
        return False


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


class ShareMount:
    """The network share mounted for one run, by the given command with the mount point added:
    a fresh mount each time, so that nothing the client cached in an earlier run is left."""

    def __init__(self, command, mountpoint):
        self.command, self.mountpoint = command, mountpoint

    def __enter__(self):
        subprocess.run([*self.command, self.mountpoint], check=True)
        wait_for_mount(self.mountpoint, None, "the share")
        return self

    def __exit__(self, *exc):
        unmount(self.mountpoint)
        return False


def slow_runs(rows, a, lib, delay, runs, extra=(), capture=False):
    """Runs of every row behind slowfs, taking turns; per row the times, the FUSE operations
    and bytes served per run, and the first run's output."""
    out = {row.label: {"times": [], "ops": [], "bytes": [], "output": None} for row in rows}
    for _ in range(runs):
        for row in rows:
            got = out[row.label]
            with SlowMount(a.slowfs, lib, a.mountpoint, delay, extra) as mount:
                seconds, _, output = run(row, a.mountpoint,
                                         stdout=subprocess.PIPE if capture else
                                         subprocess.DEVNULL)
            got["times"].append(seconds)
            if got["output"] is None:
                got["output"] = output
            got["ops"].append(sum(v for k, v in mount.stats.items() if k != "bytes"))
            got["bytes"].append(mount.stats.get("bytes", 0))
    for got in out.values():
        got["time"] = statistics.median(got["times"])
    return out


def times_note(name, rows, out):
    # Every time, not the median only: a run that falls back to one file at a time stands out.
    return f"{name} run times (s): " + "; ".join(
        f"{row.label} " + " ".join(f"{t:.3f}" for t in out[row.label]["times"]) for row in rows)


def table(head, lines):
    print()
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for cells in lines:
        print("| " + " | ".join(cells) + " |")
    print()


def cpu_sets(counts):
    """"1 2 4 all" as taskset lists of the first CPUs this process may use."""
    allowed = sorted(os.sched_getaffinity(0))
    sets = []
    for word in counts.split():
        n = len(allowed) if word == "all" else int(word)
        if n <= len(allowed):
            sets.append((n, ",".join(str(c) for c in allowed[:n])))
    return sets


def section(name, started):
    print(f"[bench] {name} done at {time.monotonic() - started:.0f} s", file=sys.stderr)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--lib", required=True)
    p.add_argument("--slow-lib", required=True)
    p.add_argument("--large-lib", help="a library of large files, for warm and cold runs")
    p.add_argument("--mountpoint", required=True)
    p.add_argument("--slowfs")
    p.add_argument("--delays-us", default="1000 5000")
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--slow-runs", type=int, default=1)
    p.add_argument("--sample", type=int, default=20)
    p.add_argument("--reference", help="the physical reference, bench/bare_io.c")
    p.add_argument("--uring-reference", help="the reference on io_uring, bench/uring_io.c")
    p.add_argument("--scan-lib", help="files without audio, behind slowfs")
    p.add_argument("--scan-delay-us", type=int, default=5000)
    p.add_argument("--stall-lib", help="a library with one file slowfs holds")
    p.add_argument("--stall-file", help="the held file, relative to --stall-lib")
    p.add_argument("--stall-ms", type=int, default=2000)
    p.add_argument("--stall-delay-us", type=int, default=1000)
    p.add_argument("--cpus", default="", help='CPU counts for warm runs, e.g. "1 2 4 all"')
    p.add_argument("--share-mount", help="command that mounts the share at the mount point "
                   "given after it")
    p.add_argument("--share-source", help="the share's folder on the server, for eviction")
    p.add_argument("--share-labels", default="readers=1 new")
    p.add_argument("--share-runs", type=int, default=1)
    p.add_argument("--taglib", help="bench/taglib_reader.cpp, for the share")
    p.add_argument("rows", nargs="+")
    a = p.parse_args()
    # A stopped benchmark ends its child and unmounts what it mounted, as on Ctrl-C.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    started = time.monotonic()
    builds = [Row(setting) for setting in a.rows]
    reference = Row(f"bare I/O (reference)||{a.reference}", "plain") if a.reference else None
    uring = (Row(f"io_uring I/O (reference)||{a.uring_reference}", "plain")
             if a.uring_reference else None)
    references = [ref for ref in (reference, uring) if ref]
    rows = builds + references
    previous = next((row for row in builds if row.label == "previous"), None)
    files = library_files(a.lib)
    slow_count = len(library_files(a.slow_lib))

    same, notes = measure(rows, a.lib, files, a.runs, a.sample, "small library", syscalls=True)
    for row in rows:
        row.results.update(row.measured)
    section("small library warm and cold", started)

    delays = [int(d) for d in a.delays_us.split()] if a.slowfs else []
    for delay in delays:
        key = f"{delay / 1000:g} ms"
        out = slow_runs(rows, a, a.slow_lib, delay, a.slow_runs)
        if a.slow_runs > 1:
            notes.append(times_note(key, rows, out))
        for row in rows:
            got = out[row.label]
            row.results[key] = slow_count / got["time"]
            row.results[key + " ops"] = statistics.median(got["ops"]) / slow_count
            row.results[key + " bytes"] = statistics.median(got["bytes"]) / slow_count
            row.results["rss"] = max(row.results["rss"], row.maxrss_kib)
        section(f"slow storage {key}", started)

    # Large files after the slow storage, whose peak memory counts in the small library's row.
    large_files = library_files(a.large_lib) if a.large_lib else []
    large = {}
    if large_files:
        large_same, large_notes = measure(rows, a.large_lib, large_files, a.runs, a.sample,
                                          "large library", syscalls=False)
        same = same and large_same
        notes += large_notes
        large = {row.label: dict(row.measured) for row in rows}
        section("large library", started)

    scan = {}
    if a.scan_lib and a.slowfs:
        scan = slow_runs(builds, a, a.scan_lib, a.scan_delay_us, a.slow_runs, capture=True)
        scan_same, note = same_output(builds, scan, "files without audio")
        same = same and scan_same
        notes.append(note)
        if a.slow_runs > 1:
            notes.append(times_note("files without audio", builds, scan))
        section("files without audio", started)

    stall, calm = {}, {}
    if a.stall_lib and a.stall_file and a.slowfs:
        hold = [f"--hold=/{a.stall_file}", f"--hold-ms={a.stall_ms}"]
        stall = slow_runs(builds, a, a.stall_lib, a.stall_delay_us, a.slow_runs, hold,
                          capture=True)
        calm = slow_runs(builds, a, a.stall_lib, a.stall_delay_us, a.slow_runs)
        stall_same, note = same_output(builds, stall, "stalled file")
        same = same and stall_same
        notes.append(note)
        section("stalled file", started)

    per_cpus = []
    for n, cpus in cpu_sets(a.cpus):
        for row in builds:
            run_pinned(row, a.lib, cpus)
        samples = {row.label: [] for row in builds}
        for _ in range(a.runs):
            for row in builds:
                seconds = run_pinned(row, a.lib, cpus)
                samples[row.label].append((seconds, row.usage))
        for row in builds:
            seconds, usage = sorted(samples[row.label], key=lambda x: x[0])[a.runs // 2]
            per_cpus.append((n, row, seconds, usage))
    if per_cpus:
        section("warm per CPU count", started)

    share = {}
    share_rows = []
    if a.share_mount:
        command = a.share_mount.split()
        share_files = library_files(a.share_source)
        share_rows = [row for row in builds if row.label in a.share_labels.split()]
        if a.taglib:
            share_rows += [Row(f"TagLib reader alone||{a.taglib}", "xargs1"),
                           Row(f"TagLib reader, xargs -P 64 -n 8||{a.taglib}", "xargs")]
        share_rows += references
        share = {row.label: {"times": [], "output": None} for row in share_rows}
        for _ in range(a.share_runs):
            for row in share_rows:
                evict(share_files)
                with ShareMount(command, a.mountpoint):
                    seconds, _, output = run(row, a.mountpoint, stdout=subprocess.PIPE)
                share[row.label]["times"].append(seconds)
                if share[row.label]["output"] is None:
                    share[row.label]["output"] = output
        padprobes = [row for row in share_rows if row.kind == "padprobe"]
        if padprobes:
            share_same, note = same_output(padprobes, share, "network share")
            same = same and share_same
            notes.append(note)
        for row in share_rows:
            if row.kind.startswith("xargs"):
                lines = share[row.label]["output"].count(b"\n")
                notes.append(f"network share: {row.label} printed {lines} lines for "
                             f"{len(share_files)} files")
        if a.share_runs > 1:
            notes.append(times_note("network share", share_rows, share))
        section("network share", started)

    conditions = ["warm", "warm best", "cold"] + [f"{d / 1000:g} ms" for d in delays]
    last = conditions[-1]
    head = ["build", "env"] + [f"{c} files/s" for c in conditions] + [
        "syscalls/file (warm)", "KiB read/file (cold)"]
    if delays:
        head += [f"FUSE ops/file ({last})", f"KiB served/file ({last})"]
    head.append("peak RSS MiB")
    print()
    print(f"Small files ({len(files)} for warm and cold, {slow_count} for slow storage):")
    table(head, [[row.label, f"`{row.env_text}`"] + [f"{row.results[c]:.0f}" for c in conditions]
                 + [f"{row.results['syscalls']:.2f}", f"{row.results['read'] / 1024:.1f}"]
                 + ([f"{row.results[last + ' ops']:.2f}",
                     f"{row.results[last + ' bytes'] / 1024:.1f}"] if delays else [])
                 + [f"{row.results['rss'] / 1024:.1f}"] for row in rows])
    for ref in [builds[0]] + ([previous] if previous else []):
        print(f"Speed-up over {ref.label}:")
        table(["build"] + conditions, [[row.label] + [
            f"{row.results[c] / ref.results[c]:.2f}" for c in conditions] for row in builds])

    if large_files:
        sizes = [os.path.getsize(f) for f in large_files]
        print(f"Large files ({len(large_files)}, {min(sizes) / 2**20:.1f} to "
              f"{max(sizes) / 2**20:.1f} MiB, mean {statistics.mean(sizes) / 2**20:.2f} MiB):")
        # The pages a cold run left in the cache check the count of bytes read.
        first = large[builds[0].label]
        before = large[previous.label] if previous else None
        table(["build", "env", "warm files/s", "warm best files/s", "cold files/s",
               "KiB read/file (cold)",
               "KiB cached/file after a cold run", "speed-up warm", "speed-up cold"]
              + (["over previous warm", "over previous cold"] if before else [])
              + ["peak RSS MiB"],
              [[row.label, f"`{row.env_text}`", f"{m['warm']:.0f}", f"{m['warm best']:.0f}",
                f"{m['cold']:.0f}",
                f"{m['read'] / 1024:.1f}", f"{m['cached'] / 1024:.1f}",
                f"{m['warm'] / first['warm']:.2f}", f"{m['cold'] / first['cold']:.2f}"]
               + ([f"{m['warm'] / before['warm']:.2f}", f"{m['cold'] / before['cold']:.2f}"]
                  if before else [])
               + [f"{m['rss'] / 1024:.1f}"]
               for row in rows for m in [large[row.label]]])

    if references:
        # Time over a reference's time: 1.00 is the storage's own limit for this walk. The
        # warm runs too beside the io_uring reference, which the CPU limits there.
        ref_conditions = [c for c in conditions if not c.startswith("warm") or uring]
        cells = [f"small {c}" for c in ref_conditions] + (["large cold"] if large else [])
        described = []
        if reference:
            described.append("bench/bare_io.c: walk, open, fstat, the reads a verdict needs, "
                             "close; 64 threads")
        if uring:
            described.append("bench/uring_io.c: the same I/O on io_uring, 64 files in flight")
        print("Time over the physical references' times (" + "; ".join(described) + "):")

        def over(ref, row):
            return ([f"{ref.results[c] / row.results[c]:.2f}" for c in ref_conditions]
                    + ([f"{large[ref.label]['cold'] / large[row.label]['cold']:.2f}"]
                       if large else []))
        head = ["build", "env"]
        for ref in references:
            head += [f"{cell} over {'io_uring' if ref is uring else 'bare'}" for cell in cells]
        # The bare reference's row over the io_uring one: what the rings gain on this storage.
        shown = builds + ([reference] if reference and uring else [])
        table(head, [[row.label, f"`{row.env_text}`"]
                     + [cell for ref in references for cell in over(ref, row)]
                     for row in shown])

    if scan:
        scan_files = library_files(a.scan_lib)
        sizes = " + ".join(f"{os.path.getsize(f) / 1e6:g}" for f in scan_files)
        print(f"Files without audio ({len(scan_files)} files of {sizes} MB) behind slowfs at "
              f"{a.scan_delay_us / 1000:g} ms:")
        first = scan[builds[0].label]["time"]
        table(["build", "env", "time s", "speed-up over " + builds[0].label, "FUSE ops",
               "MiB served"],
              [[row.label, f"`{row.env_text}`", f"{got['time']:.2f}", f"{first / got['time']:.2f}",
                f"{statistics.median(got['ops']):.0f}",
                f"{statistics.median(got['bytes']) / 2**20:.1f}"]
               for row in builds for got in [scan[row.label]]])

    if stall:
        stall_count = len(library_files(a.stall_lib))
        hold = a.stall_ms / 1000
        print(f"One file held {hold:g} s at its first open among {stall_count} files, behind "
              f"slowfs at {a.stall_delay_us / 1000:g} ms:")
        table(["build", "env", "time s", "same run without the hold s",
               f"{hold:g} s + that", "time over that", "cost of the hold s"],
              [[row.label, f"`{row.env_text}`", f"{s_:.2f}", f"{c_:.2f}", f"{hold + c_:.2f}",
                f"{s_ / (hold + c_):.2f}", f"{s_ - c_:.2f}"]
               for row in builds
               for s_, c_ in [(stall[row.label]["time"], calm[row.label]["time"])]])

    if per_cpus:
        print(f"Warm, {len(files)} small files, on the first N CPUs (taskset), the run of median "
              f"time of {a.runs}; CPU time and context switches from the child's rusage:")
        table(["CPUs", "build", "env", "files/s", "CPU µs/file (user+sys)", "of which sys",
               "context switches/file (voluntary+involuntary)", "voluntary", "involuntary"],
              [[str(n), row.label, f"`{row.env_text}`", f"{len(files) / seconds:.0f}",
                f"{(u['user'] + u['sys']) * 1e6 / len(files):.1f}",
                f"{u['sys'] * 1e6 / len(files):.1f}",
                f"{(u['voluntary'] + u['involuntary']) / len(files):.3f}",
                f"{u['voluntary'] / len(files):.3f}", f"{u['involuntary'] / len(files):.3f}"]
               for n, row, seconds, u in per_cpus])

    if share:
        share_count = len(library_files(a.share_source))
        print(f"Network share: sshfs over {share_count} small files, cold (page cache evicted "
              f"on the server, a fresh mount per run), median of {a.share_runs}:")
        median = {row.label: statistics.median(share[row.label]["times"]) for row in share_rows}
        first = median[share_rows[0].label]
        ref_time = median[reference.label] if reference else None
        table(["program", "env", "time s", "files/s", f"speed-up over {share_rows[0].label}"]
              + (["time over the reference"] if ref_time else []),
              [[row.label, f"`{row.env_text}`", f"{t:.2f}", f"{share_count / t:.0f}",
                f"{first / t:.2f}"] + ([f"{t / ref_time:.2f}"] if ref_time else [])
               for row in share_rows for t in [median[row.label]]])

    print(f"Files/s: median of {a.runs} runs (warm, cold; \"warm best\" the fastest of them) "
          f"and of {a.slow_runs} (slow).")
    for note in notes:
        print(f"- {note}")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
