#!/usr/bin/env python3
"""Makes a library of large real MP3 files (about 1 to 4 MB) for the cold-cache benchmark:
20 LAME encodes of generated sound (sox), CBR 128/192/320 and VBR -V2/-V5, some with an ID3v2
tag holding a cover picture of 30 to 300 KB, some with ID3v1, some with APEv2, copied into
nested folders up to the count. Each file is a copy, not a link: files that share an inode
share their pages, and the cold runs would find them cached.

    large_library.py <folder> <count>

Needs sox, lame and mutagen. The folder is made under a temporary name and renamed when
complete, so an interrupted run leaves no half library under the final name.
"""
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile

from mutagen.apev2 import APEv2
from mutagen.id3 import APIC, COMM, ID3, TALB, TCON, TDRC, TIT2, TPE1, TRCK

MB = 1_000_000

# Sox synth arguments before and after the duration: noise, tones, sweeps, one per channel.
SOURCES = {
    "pink": (["pinknoise"], ["tremolo", "2", "60", "vol", "0.5"]),
    "white": (["whitenoise"], ["vol", "0.3"]),
    "brown": (["brownnoise"], ["vol", "0.6"]),
    "tones": (["sine", "220", "sine", "330"], ["tremolo", "4", "50", "vol", "0.5"]),
    "chirp": (["sine", "100-8000"], ["vol", "0.5"]),
    "square": (["square", "110", "triangle", "165"], ["vol", "0.3"]),
    "mix": (["pinknoise", "sine", "440"], ["vol", "0.4"]),
}

# (lame mode, source, sample rate, channels, MB of audio, tags); a tag word "coverN" is an
# ID3v2 tag with a picture of N KB, "id3v2"/"id3v23" one with text frames only (version 2.4
# or 2.3), "id3v1" and "ape" those tags.
ENCODES = [
    ("-b128", "pink", 44100, 2, 1.2, []),
    ("-b128", "tones", 44100, 2, 2.0, ["id3v23", "id3v1"]),
    ("-b128", "chirp", 48000, 2, 3.1, ["cover40"]),
    ("-b128", "mix", 32000, 1, 1.5, ["ape"]),
    ("-b192", "white", 44100, 2, 3.4, ["cover150", "id3v1"]),
    ("-b192", "brown", 44100, 2, 2.4, []),
    ("-b192", "square", 48000, 2, 1.8, ["ape", "id3v1"]),
    ("-b192", "pink", 44100, 2, 2.9, ["cover80"]),
    ("-b320", "tones", 44100, 2, 3.6, ["cover300"]),
    ("-b320", "mix", 44100, 2, 1.1, ["id3v1"]),
    ("-b320", "chirp", 44100, 2, 2.6, ["id3v2", "ape"]),
    ("-V2", "pink", 44100, 2, 3.3, ["cover120"]),
    ("-V2", "white", 44100, 2, 2.2, []),
    ("-V2", "tones", 48000, 2, 1.4, ["id3v1"]),
    ("-V2", "square", 44100, 2, 2.8, ["cover60", "ape", "id3v1"]),
    ("-V2", "mix", 44100, 2, 3.8, ["id3v2"]),
    ("-V5", "brown", 44100, 2, 1.6, ["cover30"]),
    ("-V5", "chirp", 44100, 2, 2.1, ["ape"]),
    ("-V5", "pink", 32000, 1, 1.0, ["cover200", "id3v1"]),
    ("-V5", "white", 44100, 2, 3.0, []),
]


def encode(path, mode, source, rate, channels, seconds):
    before, after = SOURCES[source]
    sox = subprocess.Popen(["sox", "-V1", "-n", "-r", str(rate), "-c", str(channels), "-b", "16",
                            "-t", "wav", "-", "synth", f"{seconds:.2f}", *before, *after],
                           stdout=subprocess.PIPE)
    subprocess.run(["lame", "--quiet", mode, "-", path], stdin=sox.stdout, check=True)
    sox.stdout.close()
    if sox.wait() != 0:
        raise RuntimeError(f"sox failed for {path}")


def make_encode(work, number, mode, source, rate, channels, megabytes, tags):
    path = os.path.join(work, f"encode{number:02}.mp3")
    # VBR sizes depend on the sound: a short probe gives the bytes per second.
    if mode.startswith("-b"):
        per_second = int(mode[2:]) * 125
    else:
        encode(path, mode, source, rate, channels, 20)
        per_second = os.path.getsize(path) / 20
    encode(path, mode, source, rate, channels, megabytes * MB / per_second)
    rng = random.Random(number)
    texts = [TIT2(encoding=3, text=f"Track {number}"), TPE1(encoding=3, text="Bench Artist"),
             TALB(encoding=3, text="Bench Album"), TRCK(encoding=3, text=str(number + 1)),
             TDRC(encoding=3, text="2024"), TCON(encoding=3, text="Electronic"),
             COMM(encoding=3, lang="eng", desc="", text="generated for the benchmark")]
    if any(t.startswith(("id3v2", "cover")) for t in tags):
        tag = ID3()
        for frame in texts:
            tag.add(frame)
        for word in tags:
            if word.startswith("cover"):
                # A JPEG's start and end markers around random bytes: the size is what counts.
                body = rng.randbytes(int(word[5:]) * 1000 - 22)
                picture = (b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01"
                           b"\x00\x00" + body + b"\xff\xd9")
                tag.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Cover", data=picture))
        tag.save(path, v1=0, v2_version=3 if "id3v23" in tags or number % 2 else 4)
    if "ape" in tags:
        ape = APEv2()
        ape.update({"Title": f"Track {number}", "Artist": "Bench Artist", "Album": "Bench Album",
                    "Track": str(number + 1), "Year": "2024"})
        ape.save(path)
    if "id3v1" in tags:
        # Last, behind an APE tag, as taggers place it.
        with open(path, "ab") as f:
            f.write(b"TAG" + field(f"Track {number}", 30) + field("Bench Artist", 30)
                    + field("Bench Album", 30) + b"2024" + field("generated", 28)
                    + bytes([0, number + 1, 52]))
    return path


def field(text, size):
    return text.encode("latin-1")[:size].ljust(size, b"\0")


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    parent = os.path.dirname(os.path.abspath(folder))
    work = tempfile.mkdtemp(prefix=".large-", dir=parent)
    try:
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            encodes = list(pool.map(lambda a: make_encode(work, *a),
                                    [(i, *e) for i, e in enumerate(ENCODES)]))
        library = os.path.join(work, "library")
        for i in range(count):
            album = os.path.join(library, f"artist{i // 100:02}", f"album{i // 10 % 10}")
            if i % 10 == 0:
                os.makedirs(album)
            shutil.copyfile(encodes[i * 7 % len(encodes)],
                            os.path.join(album, f"{i % 10 + 1:02} track {i}.mp3"))
        sizes = [os.path.getsize(p) for p in encodes]
        shutil.rmtree(folder, ignore_errors=True)
        os.rename(library, folder)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    total = sum(sizes[i * 7 % len(sizes)] for i in range(count))
    print(f"large library: {count} files of {min(sizes) / 2**20:.2f} to {max(sizes) / 2**20:.2f} "
          f"MiB, {total / 2**20:.0f} MiB in all", file=sys.stderr)


if __name__ == "__main__":
    main()
