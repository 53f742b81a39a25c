#!/usr/bin/env python3
"""Makes a library of real-sized MP3 files (30 KB to 10 MB) from the bundled samples, for the
benchmark.

Masters: the samples' audio (decoded by lame) repeated by sox to a length and encoded again by
lame in CBR, ABR and VBR modes, their sizes spread evenly on a log scale from 30 KB to 10 MB; one
master in eight is instead the Layer II sample's frames repeated to the size (no LAME in it). Some
masters end in an APEv2 tag, an ID3v1 tag or both. Each file of the library draws a size
(log-normal around the median asked for, 4.5 MB by default, clipped to 30 KB to 10 MB; one file
in twenty a short clip, log-uniform from 30 KB to 1 MB), takes the largest master no larger,
and most files get an ID3v2 tag in front whose cover picture and padding fill the rest, so sizes
are spread and no two files share an inode (files that share one share their pages, and the cold
runs would find them cached). 100 files to a folder, 5 folders to an artist: the first artist's
folder is the library of 500 files in 5 folders that the slow storage rows use.

    large_library.py <folder> <count> [median MB, default 4.5] [seed, default 1]

Needs sox and lame. The folder is made under a temporary name and renamed when complete, so an
interrupted run leaves no half library under the final name.
"""
import concurrent.futures
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

KB, MB = 1000, 1_000_000
SMALLEST, LARGEST = 30 * KB, 10 * MB
MASTERS = 40
HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "samples")

# (lame options, sample whose audio is repeated); the bit rate sets the length for a size.
MODES = [
    (["-b", "128"], "lame_cbr128_js_44k.mp3"),
    (["-V", "2"], "lame_vbr_v4_mono_44k.mp3"),
    (["-b", "192"], "lame_id3v2_apev2_id3v1.mp3"),
    (["-V", "5"], "lame_cbr128_js_44k.mp3"),
    (["-b", "320"], "lame_vbr_v4_mono_44k.mp3"),
    (["--abr", "160"], "lame_id3v2_apev2_id3v1.mp3"),
    (["-b", "256"], "lame_cbr128_js_44k.mp3"),
]
LAYER2 = "twolame_l2_128k.mp3"


def decode(work, sample):
    wav = os.path.join(work, sample + ".wav")
    if not os.path.exists(wav):
        subprocess.run(["lame", "--quiet", "--decode", os.path.join(SAMPLES, sample), wav],
                       check=True)
    return wav


def encode(work, wav, options, seconds, path):
    """The sample's audio repeated to at least the given length, encoded by lame."""
    info = subprocess.run(["soxi", "-D", wav], capture_output=True, text=True, check=True)
    length = max(float(info.stdout), 0.05)
    repeats = max(0, math.ceil(seconds / length) - 1)
    sox = subprocess.Popen(["sox", "-V1", wav, "-t", "wav", "-", "repeat", str(repeats),
                            "trim", "0", f"{seconds:.2f}"], stdout=subprocess.PIPE)
    subprocess.run(["lame", "--quiet", *options, "-", path], stdin=sox.stdout, check=True)
    sox.stdout.close()
    if sox.wait() != 0:
        raise RuntimeError(f"sox failed for {path}")


def frames(data):
    """The audio frames of an MP3 file without tags: from the first frame sync on."""
    start = data.find(b"\xff")
    while start >= 0 and (start + 1 >= len(data) or data[start + 1] & 0xE0 != 0xE0):
        start = data.find(b"\xff", start + 1)
    return data[max(start, 0):]


def ape_tag(number):
    items = [(b"Title", f"Track {number}".encode()), (b"Artist", b"Bench Artist"),
             (b"Album", b"Bench Album"), (b"Year", b"2024")]
    body = b"".join(struct.pack("<II", len(v), 0) + k + b"\0" + v for k, v in items)

    def frame(flags):
        return (b"APETAGEX" + struct.pack("<IIII", 2000, len(body) + 32, len(items), flags)
                + b"\0" * 8)
    return frame(0xA0000000) + body + frame(0x80000000)


def id3v1_tag(number):
    def field(text, size):
        return text.encode("latin-1")[:size].ljust(size, b"\0")
    return (b"TAG" + field(f"Track {number}", 30) + field("Bench Artist", 30)
            + field("Bench Album", 30) + b"2024" + field("generated", 28)
            + bytes([0, number % 255 + 1, 52]))


def make_master(work, number, size):
    path = os.path.join(work, f"master{number:02}.mp3")
    trailing = [b"", ape_tag(number), id3v1_tag(number), ape_tag(number) + id3v1_tag(number)]
    tail = trailing[number % len(trailing)]
    if number % 8 == 7:
        # Another encoder's frames, repeated: Layer II at a constant rate joins end to end.
        with open(os.path.join(SAMPLES, LAYER2), "rb") as f:
            audio = frames(f.read())
        body = (audio * (size // len(audio) + 1))[:max(len(audio), size - len(tail))]
        # Whole frames only: cut at the last frame sync before the size.
        cut = body.rfind(b"\xff\xfd", 0, len(body) - 1)
        body = body[:cut] if cut > 0 else body
        with open(path, "wb") as f:
            f.write(body + tail)
        return path
    options, sample = MODES[number % len(MODES)]
    wav = os.path.join(work, sample + ".wav")
    # A probe of 20 s gives the bytes per second of this sound in this mode.
    probe = path + ".probe.mp3"
    encode(work, wav, options, 20, probe)
    per_second = os.path.getsize(probe) / 20
    os.remove(probe)
    encode(work, wav, options, max(0.2, (size - len(tail)) / per_second), path)
    with open(path, "ab") as f:
        f.write(tail)
    return path


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def id3v2_tag(number, size, rng):
    """An ID3v2.3 tag of exactly the given size (at least 10 + its text frames): text frames,
    a cover picture when room is left for one, then zero padding."""
    def frame(name, data):
        return name + struct.pack(">I", len(data)) + b"\0\0" + data

    body = b"".join(frame(n, b"\0" + t.encode("latin-1")) for n, t in [
        (b"TIT2", f"Track {number}"), (b"TPE1", f"Artist {number // 500}"),
        (b"TALB", f"Album {number // 100}"), (b"TRCK", str(number % 100 + 1)),
        (b"TYER", "2024")])
    room = size - 10 - len(body)
    picture_head = b"\0image/jpeg\0\x03Cover\0"
    # Pictures fill all but a little padding, as taggers leave it.
    padding = min(room, rng.choice([0, 1024, 2048, 4096]))
    picture = room - padding - 10 - len(picture_head)
    if picture >= 1000:
        jpeg = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + rng.randbytes(picture - 14) + b"\xff\xd9"
        body += frame(b"APIC", picture_head + jpeg)
    body += b"\0" * (size - 10 - len(body))
    return b"ID3\x03\x00\x00" + syncsafe(len(body)) + body


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    median = float(sys.argv[3]) * MB if len(sys.argv) > 3 else 4.5 * MB
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    parent = os.path.dirname(os.path.abspath(folder))
    work = tempfile.mkdtemp(prefix=".library-", dir=parent)
    try:
        for _, sample in MODES:
            decode(work, sample)
        ratio = (LARGEST / SMALLEST) ** (1 / (MASTERS - 1))
        sizes = [int(SMALLEST * ratio ** i) for i in range(MASTERS)]
        with concurrent.futures.ThreadPoolExecutor(min(6, os.cpu_count() or 1)) as pool:
            masters = list(pool.map(lambda a: make_master(work, *a), enumerate(sizes)))
        masters = sorted((os.path.getsize(p), p) for p in masters)
        library = os.path.join(work, "library")
        rng = random.Random(seed)
        total = 0
        made = []
        for i in range(count):
            album = os.path.join(library, f"artist{i // 500:03}", f"album{i // 100 % 5}")
            if i % 100 == 0:
                os.makedirs(album)
            if rng.random() < 0.05:
                # Short clips and jingles: a few files spread from the smallest size to 1 MB.
                want = int(math.exp(rng.uniform(math.log(SMALLEST), math.log(MB))))
            else:
                want = int(rng.lognormvariate(math.log(median), 0.7))
            want = min(LARGEST, max(SMALLEST, want))
            fitting = [m for m in masters if m[0] <= want - 400] or masters[:1]
            master_size, master = fitting[-1]
            path = os.path.join(album, f"{i % 100 + 1:02} track {i}.mp3")
            with open(path, "wb") as out:
                # One file in seven has no ID3v2 tag: it is the master's bytes alone.
                if i % 7 != 3 and want > master_size + 400:
                    out.write(id3v2_tag(i, want - master_size, rng))
                with open(master, "rb") as f:
                    shutil.copyfileobj(f, out, 1 << 20)
                total += out.tell()
                made.append(out.tell())
        shutil.rmtree(folder, ignore_errors=True)
        os.rename(library, folder)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    made.sort()
    print(f"library: {count} files of {made[0] / MB:.2f} to {made[-1] / MB:.2f} MB, median "
          f"{made[len(made) // 2] / MB:.2f} MB, {total / 2**30:.1f} GiB in all", file=sys.stderr)


if __name__ == "__main__":
    main()
