#!/usr/bin/env python3
"""Times padprobe builds on a library of small files under a warm cache, a cold cache and slow
storage, and on one of large files warm and cold, and prints markdown tables.
bench/run_bench.sh builds what this needs and calls it.

A row is "label|VAR=value VAR=value|path"; the first row is the one the speed-ups refer to.
"""
import argparse
import hashlib
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time


def library_files(root):
    return sorted(os.path.join(d, f) for d, _, names in os.walk(root) for f in names
                  if f.endswith(".mp3"))


class Row:
    def __init__(self, setting):
        self.label, env, self.exe = setting.split("|")
        self.env = dict(os.environ)
        self.env.update(kv.split("=", 1) for kv in env.split())
        self.env_text = env or "-"
        self.results = {}
        self.measured = {}
        self.maxrss_kib = 0


def run(row, target, stdout=subprocess.DEVNULL, prefix=()):
    """One run of the row's executable; returns seconds, the child's peak resident KiB and its
    bytes read from storage (ru_inblock). /usr/bin/time forks it: a child forked from this
    Python would count Python's pages in its ru_maxrss."""
    with tempfile.NamedTemporaryFile("r", suffix=".usage") as usage:
        if not prefix:
            prefix = ("/usr/bin/time", "-f", "%M %I", "-o", usage.name)
        start = time.perf_counter()
        child = subprocess.run([*prefix, row.exe, "--recursive", target], stdout=stdout,
                               env=row.env)
        seconds = time.perf_counter() - start
        if child.returncode != 0:
            sys.exit(f"{row.label}: exit code {child.returncode}")
        fields = usage.read().split()
    maxrss_kib, read_bytes = (int(fields[-2]), int(fields[-1]) * 512) if fields else (0, 0)
    row.maxrss_kib = max(row.maxrss_kib, maxrss_kib)
    return seconds, read_bytes, child.stdout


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
    Gives whether every row printed the same bytes, and notes on the checks."""
    notes = []
    # The same bytes from every row, or the timings compare different work.
    digests = {}
    for row in rows:
        row.maxrss_kib = 0
        digests[row.label] = hashlib.sha256(run(row, lib, stdout=subprocess.PIPE)[2]).hexdigest()
    same = len(set(digests.values())) == 1
    notes.append(f"{name}: output of every row identical (sha256 of stdout, warm): "
                 + ("yes" if same else "NO: " + ", ".join(f"{k} {v[:12]}" for k, v in
                                                          digests.items())))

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

    def __init__(self, slowfs, source, mountpoint, delay_us):
        self.args = (slowfs, source, mountpoint, delay_us)
        self.stats = {}

    def __enter__(self):
        slowfs, source, mountpoint, delay_us = self.args
        self.stats_file = tempfile.NamedTemporaryFile("r", suffix=".slowfs")
        self.daemon = subprocess.Popen([slowfs, f"--delay-us={delay_us}",
                                        f"--stats={self.stats_file.name}", source, mountpoint,
                                        "-f"])
        deadline = time.monotonic() + 10
        while not os.path.ismount(mountpoint):
            if self.daemon.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("slowfs did not mount")
            time.sleep(0.01)
        return self

    def __exit__(self, *exc):
        mountpoint = self.args[2]
        subprocess.run(["fusermount3", "-u", mountpoint], check=False)
        try:
            self.daemon.wait(timeout=10)
        except subprocess.TimeoutExpired:
            subprocess.run(["fusermount3", "-u", "-z", mountpoint], check=False)
            self.daemon.kill()
            self.daemon.wait()
        for line in self.stats_file:
            name, value = line.split()
            self.stats[name] = int(value)
        self.stats_file.close()
        return False


def table(head, lines):
    print()
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for cells in lines:
        print("| " + " | ".join(cells) + " |")
    print()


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
    p.add_argument("rows", nargs="+")
    a = p.parse_args()
    rows = [Row(setting) for setting in a.rows]
    files = library_files(a.lib)
    slow_count = len(library_files(a.slow_lib))

    same, notes = measure(rows, a.lib, files, a.runs, a.sample, "small library", syscalls=True)
    for row in rows:
        row.results.update(row.measured)

    delays = [int(d) for d in a.delays_us.split()] if a.slowfs else []
    for delay in delays:
        key = f"{delay / 1000:g} ms"
        times, ops, served = {}, {}, {}
        for row in rows:
            times[row.label], ops[row.label], served[row.label] = [], [], []
        for _ in range(a.slow_runs):
            for row in rows:
                with SlowMount(a.slowfs, a.slow_lib, a.mountpoint, delay) as mount:
                    times[row.label].append(run(row, a.mountpoint)[0])
                ops[row.label].append(sum(v for k, v in mount.stats.items() if k != "bytes"))
                served[row.label].append(mount.stats.get("bytes", 0))
        if a.slow_runs > 1:
            # Every time, not the median only: a run that falls back to one file at a time
            # stands out.
            notes.append(f"{key} run times (s): " + "; ".join(
                f"{row.label} " + " ".join(f"{t:.3f}" for t in times[row.label])
                for row in rows))
        for row in rows:
            row.results[key] = slow_count / statistics.median(times[row.label])
            row.results[key + " ops"] = statistics.median(ops[row.label]) / slow_count
            row.results[key + " bytes"] = statistics.median(served[row.label]) / slow_count
            row.results["rss"] = max(row.results["rss"], row.maxrss_kib)

    # Large files after the slow storage, whose peak memory counts in the small library's row.
    large_files = library_files(a.large_lib) if a.large_lib else []
    if large_files:
        large_same, large_notes = measure(rows, a.large_lib, large_files, a.runs, a.sample,
                                          "large library", syscalls=False)
        same = same and large_same
        notes += large_notes

    conditions = ["warm", "cold"] + [f"{d / 1000:g} ms" for d in delays]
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
    print(f"Speed-up over {rows[0].label}:")
    table(["build"] + conditions, [[row.label] + [
        f"{row.results[c] / rows[0].results[c]:.2f}" for c in conditions] for row in rows])

    if large_files:
        sizes = [os.path.getsize(f) for f in large_files]
        print(f"Large files ({len(large_files)}, {min(sizes) / 2**20:.1f} to "
              f"{max(sizes) / 2**20:.1f} MiB, mean {statistics.mean(sizes) / 2**20:.2f} MiB):")
        # The pages a cold run left in the cache check the count of bytes read.
        table(["build", "env", "warm files/s", "cold files/s", "KiB read/file (cold)",
               "KiB cached/file after a cold run", "speed-up warm", "speed-up cold",
               "peak RSS MiB"],
              [[row.label, f"`{row.env_text}`", f"{row.measured['warm']:.0f}",
                f"{row.measured['cold']:.0f}", f"{row.measured['read'] / 1024:.1f}",
                f"{row.measured['cached'] / 1024:.1f}",
                f"{row.measured['warm'] / rows[0].measured['warm']:.2f}",
                f"{row.measured['cold'] / rows[0].measured['cold']:.2f}",
                f"{row.measured['rss'] / 1024:.1f}"] for row in rows])

    print(f"Files/s: median of {a.runs} runs (warm, cold) and of {a.slow_runs} (slow).")
    for note in notes:
        print(f"- {note}")
    return 0 if same else 1

if __name__ == "__main__":
    sys.exit(main())
