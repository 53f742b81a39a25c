#!/usr/bin/env python3
"""Differential check of padprobe against the reference model in verdict_model.py.

    differential.py [--keep DIR] [--budget N] [--seed S] [--timeout T] PADPROBE FOLDER
    differential.py --model-only [--keep DIR] [--budget N] [--seed S] FOLDER

Every .mp3 under FOLDER (recursively), together with a set of byte-built streams, is the base of
hostile variants (truncations, byte flips, odd tags before and after the audio, garbage in
front, frames moved to block edges, signature texts at the end of the audio, ...). Every kind of
variant is kept once and the rest sampled up to the budget; with clean streams built for single
rules and a few entries that are no regular files, they go into one temporary folder. The same
FOLDER contents and seed give the same corpus, byte for byte.

PADPROBE is run once over that folder with its output redirected to a file (UTF-8, LF, a name's
stray bytes as they are: three banner lines and a blank one, then path, verdict and a blank line
per file, unsorted). Each file's verdict line is compared byte for byte with the model's; every
mismatch, missing or extra file is printed (file, variant, expected, got). Then a small tree of
names that hold "?", "*", "[", a newline and stray bytes, beside a cover image, a text file, ".MP3"
names, a dangling link and a FIFO, is run with a table of argument vectors, in the default form
and with --json: the whole standard output, standard error and exit status are compared with
the model's run of the same command line (run_command, json_record). Exit code 1 when
there is any, 2 for bad arguments, else 0. With --model-only the model alone runs over the
corpus, which must not make it fail.
"""

import argparse
import collections
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import verdict_model as model  # noqa: E402

BLOCK = model.BLOCK


# ---------------------------------------------------------------------------------------------
# Byte-built streams

def _payload(rng: random.Random, count: int) -> bytes:
    # No 0xFF, so no false header turns up inside the frames.
    return bytes(rng.randrange(0, 0xFF) for _ in range(count))


def stream(header: bytes, frames: int, rng: random.Random) -> bytearray:
    info = model.FrameInfo()
    model.unpack_header(header, 0, info)
    length = model.frame_length(info)
    out = bytearray()
    for _ in range(frames):
        out += header + _payload(rng, length - 4)
    return out


def put(data: bytearray, at: int, text: bytes) -> None:
    data[at:at + len(text)] = text


def xing(frames: int, byte_count: int, encoder: bytes, ident: bytes = b"Xing") -> bytes:
    toc = bytes(range(0, 200, 2))
    return (ident + struct.pack(">III", 15, frames & 0xFFFFFFFF, byte_count & 0xFFFFFFFF) + toc
            + struct.pack(">I", 57)
            + encoder)


def vbri(frames: int, byte_count: int) -> bytes:
    return b"VBRI" + struct.pack(">HHHII", 1, 1000, 75, byte_count & 0xFFFFFFFF,
                                 frames & 0xFFFFFFFF)


H_L3_128 = bytes.fromhex("fffb9064")     # MPEG-1 Layer III 128 kbit/s 44100 Hz, 417 bytes
H_L3_CRC = bytes.fromhex("fffa9064")     # the same with CRC: original + CRC gives LAME
H_DUAL_CRC = bytes.fromhex("fffa9084")   # dual channel with CRC
H_M2_MONO = bytes.fromhex("fff380c4")    # MPEG-2 Layer III 64 kbit/s 22050 Hz mono, 208 bytes
H_L2_192 = bytes.fromhex("fffda404")     # MPEG-1 Layer II 192 kbit/s 48000 Hz, 576 bytes
H_L2_1729 = bytes.fromhex("fffdea04")    # MPEG-1 Layer II 384 kbit/s 32000 Hz padded, 1729
H_L1_384 = bytes.fromhex("ffffc264")     # MPEG-1 Layer I 384 kbit/s 44100 Hz padded, 421
H_M25_8 = bytes.fromhex("ffe318c4")      # MPEG-2.5 Layer III 8 kbit/s 8000 Hz mono, 72 bytes
H_M25_L2 = bytes.fromhex("ffe5ea04")     # MPEG-2.5 Layer II 160 kbit/s 8000 Hz padded, 2881
H_STEREO_96 = bytes.fromhex("fffb7004")  # MPEG-1 Layer III 96 kbit/s stereo: Blade


def synthetic_bases():
    """(name, bytes) of streams whose every byte is chosen here."""
    rng = random.Random("padprobe-synthetic")
    bases = []

    s = stream(H_L3_128, 40, rng)
    put(s, 2600, b"LAME3.99rUUUUUUUU")
    bases.append(("syn_cbr_sig_first", s))

    s = stream(H_L3_128, 40, rng)
    put(s, len(s) - 300, b"LAME3.97 (beta 2)\0")
    bases.append(("syn_cbr_sig_tail", s))

    s = stream(H_L3_128, 40, rng)
    put(s, 36, xing(40, 40 * 417, b"LAME3.98r\x00\x1f"))
    bases.append(("syn_xing_lame", s))

    s = stream(H_L3_128, 40, rng)
    put(s, 36, xing(40, 40 * 417, b"Lavc58.5\x00"))
    bases.append(("syn_xing_other", s))

    s = stream(H_L3_128, 40, rng)
    put(s, 36, vbri(40, 40 * 417))
    put(s, 2700, b"LAME3.93 ")
    bases.append(("syn_vbri_sig", s))

    s = stream(H_L3_128, 40, rng)
    put(s, 36, vbri(40, 40 * 417))
    bases.append(("syn_vbri_plain", s))

    s = stream(H_M2_MONO, 100, rng)
    put(s, 13, xing(100, 100 * 208, b"LAME3.90."))
    bases.append(("syn_mpeg2_mono_xing", s))

    s = stream(H_L2_192, 30, rng)
    bases.append(("syn_layer2", s))

    s = stream(H_L2_192, 30, rng)
    put(s, len(s) - 100, b"LAME3.96")
    bases.append(("syn_layer2_sig_tail", s))

    s = stream(H_L3_CRC, 40, rng)
    bases.append(("syn_crc_original", s))

    s = stream(H_DUAL_CRC, 40, rng)
    bases.append(("syn_dual_crc", s))

    s = stream(H_STEREO_96, 40, rng)
    bases.append(("syn_blade", s))

    s = stream(H_L3_128, 40, rng)
    put(s, 3000, b"GOGO")
    put(s, 2800, b"LAME3.96")
    bases.append(("syn_gogo_nearer", s))

    s = stream(H_L1_384, 40, rng)
    put(s, 3300, b"LAME3.80 ")
    bases.append(("syn_layer1", s))

    s = stream(H_M25_8, 200, rng)
    put(s, len(s) - 40, b"LAME3.92")
    bases.append(("syn_mpeg25", s))

    s = stream(H_M25_L2, 6, rng)
    put(s, 2881 * 5 + 40, b"LAME3.91 ")
    bases.append(("syn_mpeg25_l2_long", s))

    s = stream(H_L2_1729, 10, rng)
    put(s, 1729 * 9 + 100, b"LAME3.95")
    bases.append(("syn_1729", s))
    return bases


# ---------------------------------------------------------------------------------------------
# Facts about a base that the mutations aim at

class BaseInfo:
    def __init__(self, path: str, data: bytes):
        fd = os.open(path, os.O_RDONLY)
        try:
            _, self.id3v2 = model.id3v2_size(fd, len(data))
            self.id3v1, self.tail_tags, _ = model.id3v1_tags(fd, len(data))
        finally:
            os.close(fd)
        analysis = model.analyse(path)
        frame = analysis.FirstFrame
        self.frame = frame.FramePos if frame.Confirmed else None
        self.length = frame.Length if frame.Confirmed else 0
        self.vbr_at = frame.FramePos + model.vbr_header_offset(frame) if frame.Confirmed else None
        self.end = len(data) - (128 if self.id3v1 else 0)  # where the tail block ends


# ---------------------------------------------------------------------------------------------
# Tag builders

def id3v2_header(size_bytes: bytes, flags: int = 0, version: int = 3) -> bytes:
    return b"ID3" + bytes((version, 0, flags)) + size_bytes


def syncsafe(n: int) -> bytes:
    return bytes(((n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F))


def id3v1_tag(title: bytes = b"Title") -> bytes:
    tag = bytearray(128)
    put(tag, 0, b"TAG")
    put(tag, 3, title[:30])
    put(tag, 33, b"Artist")
    put(tag, 93, b"2005")
    tag[126] = 7
    tag[127] = 17
    return bytes(tag)


def lyrics3(digits: bytes, body_length: int, begin: bytes = b"LYRICSBEGIN",
            text: bytes = b"some words") -> bytes:
    """A Lyrics3 tag whose size digits are `digits` and whose body is body_length bytes."""
    body = bytearray(begin)
    field = b"IND00002" + b"10" + b"LYR" + b"%05d" % len(text) + text
    body += field
    if len(body) < body_length:
        body += b"A" * (body_length - len(body))
    return bytes(body[:body_length]) + digits + b"LYRICS200"


def ape_tag(stored_size: int, items: int = 2, header: bool = False) -> bytes:
    body = bytearray()
    for k in range(items):
        value = b"value %d" % k
        body += struct.pack("<II", len(value), 0) + b"Key%d\0" % k + value
    real_size = len(body) + 32
    size_field = (real_size if stored_size is None else stored_size) & 0xFFFFFFFF
    flags = 0xA0000000 if header else 0x80000000
    footer = b"APETAGEX" + struct.pack("<IIII", 2000, size_field, items, flags) + bytes(8)
    head = (b"APETAGEX" + struct.pack("<IIII", 2000, size_field, items, flags | 0x20000000)
            + bytes(8)) if header else b""
    return head + bytes(body) + footer


# ---------------------------------------------------------------------------------------------
# Mutations: each gives (name, bytes) or nothing

# Six bytes each; the hexadecimal ones read 30 or 48, which a decimal reading would not give.
LYRICS_DIGITS = [b"000030", b"+00030", b"$0001E", b"  0030", b"-00030", b"0x001E", b"0X001e",
                 b"x0001E", b"00030 ", b"\x00\x00\x00030", b"003\x0000", b" +0030", b"+ 0030",
                 b"000000", b"999999", b"-$0001", b"$\x00\x00\x00\x00\x00", b"0x\x00\x00\x00\x00",
                 b"00x01E", b"\t00030", b"$00030", b"0x0030", b"+$0030", b" 0x030", b"000048",
                 b"30\x00\x00\x00\x00", b"0030\x00A"]

ENCODER_TEXTS = [b"LAME3.99r", b"LAME3.99.", b"LAME3.99\0", b"LAME\0\0\0\0\0",
                 b"LAME\x81\x8d\x8f\x909", b"lame3.99r", b"GOGO3.99r", b"MPGE1.00r",
                 b"LAMEUUUUU", b"LAME3.\r\n9", b"LAME\r\n\r\nZ", b"\0" * 9, b"LAME 3.1Z",
                 b"LAME\xe9\xff\x80\x9da", b"LAME3.100", b"LAMEXXXX_"]

END_TEXTS = [(8, b"LAME3.96"), (7, b"LAME3.9"), (12, b"LAME3.96UUUU"), (8, b"LAME3.9U"),
             (20, b"LAME3.9\0"), (40, b"LAME3.100 (beta 2, r1)\0"), (30, b"LAME-3.9"),
             (30, b"LAME\x80\x81abc"), (9, b"LAME3.96U"), (11, b"LAMEU3.96.."),
             (16, b"LAME3.97LAME3.98"), (60, b"LAMELAMELAME.100"), (100, b"lame3.97 "),
             (13, b"LAME3.96_GOGO")]


def scrubbed(data: bytes, keep_from: int = -1) -> bytearray:
    """Every LAME and GOGO broken, except one that begins at keep_from."""
    out = bytearray(data)
    for word in (b"LAME", b"GOGO"):
        i = out.find(word)
        while i != -1:
            if i != keep_from:
                out[i + 3] ^= 0x20
            i = out.find(word, i + 1)
    return out


def mutations(data: bytes, info: BaseInfo, rng: random.Random):
    n = len(data)
    yield "identity", data

    # Truncations: absolute lengths around the tag and block rules, and lengths around the audio.
    cuts = [(str(k), k) for k in (0, 1, 9, 10, 11, 127, 128, 129, 160, 161, 1733, 3457, 3458,
                                  3459, 6916, 6917)]
    cuts += [("half the file", n // 2), ("all but 1", n - 1), ("all but 127", n - 127),
             ("all but 128", n - 128), ("all but 129", n - 129)]
    if info.frame is not None:
        f, length = info.frame, info.length
        cuts += [(f"first frame + {label}", f + k) for label, k in (
            ("3", 3), ("10", 10), ("its length", length), ("its length + 3", length + 3),
            ("its length + 4", length + 4), ("1729 + its length", 1729 + length),
            ("3458", BLOCK), ("3458 + 1729", BLOCK + 1729), ("2 * 3458", 2 * BLOCK))]
    for label, length in cuts:
        if 0 <= length < n:
            yield f"truncate to {label}", data[:length]

    # Flips near the start, at the VBR header and near the end.
    def flipped(at: int, value=None):
        out = bytearray(data)
        out[at] = (out[at] ^ 0xFF) if value is None else value
        return bytes(out)

    starts = [rng.randrange(0, min(n, 64)) for _ in range(3)] if n else []
    if info.frame is not None:
        starts += [info.frame + k for k in (0, 1, 2, 3)] + [info.frame + info.length + 1]
    for at in starts:
        if at < n:
            yield f"flip byte {at} near the start", flipped(at)
    if info.vbr_at is not None:
        x = info.vbr_at
        for k in [0, 3, 8, 11, 12, 15, 119, 120, 124, 127, 128]:
            if x + k < n:
                yield f"flip byte X+{k} of the VBR header", flipped(x + k)
        if x + 116 < n:
            yield "flip a byte of the VBR header's table", flipped(x + rng.randrange(16, 116))
        for k, value in ((8, 0xFF), (8, 0x00), (12, 0x80), (128, ord("r")), (128, ord("-"))):
            if x + k + 4 <= n:
                out = bytearray(data)
                if k in (8, 12):
                    out[x + k:x + k + 4] = bytes((value,)) * 4
                else:
                    out[x + k] = value
                yield f"set X+{k} to {value:#04x}", bytes(out)
        frames = max(1, (n - info.frame) // max(1, info.length))
        for text in ENCODER_TEXTS:
            out = scrubbed(data)
            put(out, x, b"Xing")
            put(out, x + 8, struct.pack(">II", frames, frames * info.length))
            put(out, x + 120, text)
            out = scrubbed(out, keep_from=x + 120)
            yield f"Xing encoder text {text!r}, no other signature", bytes(out[:n])
    ends = [n - 1 - rng.randrange(0, min(n, 300)) for _ in range(3)] if n else []
    ends += [max(0, info.end - BLOCK + 1729 - rng.randrange(0, 100))] if n > BLOCK else []
    for at in ends:
        if 0 <= at < n:
            yield f"flip byte {at} near the end", flipped(at)

    # ID3v2 tags in front: (name, header, padding length).
    pad = 256
    variants = [
        ("ID3v2 size 00 00 01 80 (top bit, 266)", id3v2_header(b"\0\0\x01\x80"), 256),
        ("ID3v2 size 00 00 01 80 with footer flag (276)", id3v2_header(b"\0\0\x01\x80", 0x10),
         266),
        ("ID3v2 declared 5 bytes short of its padding", id3v2_header(syncsafe(pad - 5)), pad),
        ("ID3v2 declared 7 bytes past its padding", id3v2_header(syncsafe(pad + 7)), pad),
        ("ID3v2 larger than the file", id3v2_header(syncsafe(n + 1000)), pad),
        ("ID3v2 exactly the whole file", id3v2_header(syncsafe(n + pad)), pad),
        ("ID3v2 one byte larger than the whole file", id3v2_header(syncsafe(n + pad + 1)), pad),
        ("ID3v2 version 5", id3v2_header(syncsafe(pad), version=5), pad),
        ("ID3v2 size field 0", id3v2_header(b"\0\0\0\0"), 0),
        ("ID3v2 size 80 80 80 80", id3v2_header(b"\x80\x80\x80\x80"), pad),
        ("ID3v2 size 7F 7F 7F 7F", id3v2_header(b"\x7f\x7f\x7f\x7f"), pad),
        ("ID3v2 size 00 00 0D 7F with footer flag (1811)", id3v2_header(b"\0\0\x0d\x7f", 0x10),
         1801),
        ("ID3v2 4096 bytes", id3v2_header(syncsafe(4086)), 4086),
        ("ID3v2 of 3458+1730 bytes", id3v2_header(syncsafe(BLOCK + 1730 - 10)), BLOCK + 1720),
    ]
    for name, header, padding in variants:
        filler = bytearray(padding)
        if padding >= 30:
            put(filler, 0, b"TIT2\0\0\0\x0b\0\0\0LAME3.99rXX")
        yield name, header + bytes(filler) + data
    if info.frame is not None:
        # A tag that claims to end 1729 or 1730 bytes before the first frame.
        for target in (1728, 1729, 1730):
            header = id3v2_header(syncsafe(300))
            filler = bytes(300 + target)
            yield f"ID3v2 ending {target} bytes before the audio", header + filler + data

    # Tails: ID3v1, Lyrics3 and APE tags.
    yield "ID3v1 appended", data + id3v1_tag()
    yield "ID3v1 with LAME3.96 in its title", data + id3v1_tag(b"LAME3.96 title")
    yield "128 bytes of TAG garbage appended", data + b"TAG" + bytes(rng.randrange(256)
                                                                      for _ in range(125))
    for digits in LYRICS_DIGITS:
        value = model.parse_integer(digits)
        body = value if value is not None and 11 <= value <= 5000 else 30
        for with_id3v1 in (True, False):
            tail = lyrics3(digits, body) + (id3v1_tag() if with_id3v1 else b"")
            yield f"Lyrics3 digits {digits!r}{' + ID3v1' if with_id3v1 else ''}", data + tail
    yield "Lyrics3 with a wrong start marker", data + lyrics3(b"000030", 30, b"LYRICSBEGIX") \
        + id3v1_tag()
    yield "Lyrics3 that holds LAME3.98", data + lyrics3(b"000040", 40, text=b"LAME3.98 lyric") \
        + id3v1_tag()
    yield "Lyrics3 size larger than the file", data + lyrics3(b"%06d" % (n + 100), 30) \
        + id3v1_tag()
    apes = [("true size", None), ("0", 0), ("-1", -1), ("-5000", -5000),
            ("-0x80000000", -0x80000000), ("0x7FFFFFFF", 0x7FFFFFFF), ("100000", 100000),
            ("file size + 5000", n + 5000), ("32", 32), ("3458", BLOCK),
            ("half the file size", n // 2), ("-(file size + 10 * 3458)", -(n + 10 * BLOCK))]
    for label, stored in apes:
        yield f"APE size {label}", data + ape_tag(stored)
        yield f"APE size {label} + ID3v1", data + ape_tag(stored) + id3v1_tag()
    yield "APE with header + ID3v1", data + ape_tag(None, header=True) + id3v1_tag()
    yield "APE item count -1 + ID3v1", data + ape_tag(None, items=0)[:-16] \
        + struct.pack("<I", 0xFFFFFFFF) + struct.pack("<I", 0x80000000) + bytes(8) + id3v1_tag()
    yield "APE + Lyrics3 + ID3v1", data + ape_tag(None) + lyrics3(b"000030", 30) + id3v1_tag()
    yield "APE + ID3v1 + one byte", data + ape_tag(None) + id3v1_tag() + b"\0"

    # Garbage in front.
    count = rng.randrange(4000, 6001)
    yield f"{count} random bytes prepended", bytes(rng.randrange(256) for _ in range(count)) \
        + data
    count = rng.randrange(4000, 6001)
    yield f"{count} random bytes without FF prepended", _payload(rng, count) + data
    count = rng.randrange(4000, 6001)
    lure = bytearray(_payload(rng, count))
    for _ in range(6):
        put(lure, rng.randrange(0, count - 4), H_L3_128)
    yield f"{count} bytes with lone headers prepended", bytes(lure) + data

    # The audio moved so the first frame begins at a block edge.
    if info.frame is not None:
        rel = info.frame - info.id3v2
        for target in (1728, 1729, 1730, BLOCK - 1, BLOCK, BLOCK + 1729, BLOCK + 1730):
            k = target - rel
            if k >= 0:
                moved = data[:info.id3v2] + bytes(k) + data[info.id3v2:]
                yield f"first frame moved to block position {target}", moved

    # Signature texts at the end of the audio, every other signature broken.
    if info.frame is not None and n > 64:
        bare = scrubbed(data)
        end = info.end
        for back, text in END_TEXTS:
            at = end - back
            if at > info.frame + 200 and at + len(text) <= n:
                out = bytearray(bare)
                put(out, at, text)
                yield f"{text!r} placed {back} bytes before the end of the audio", bytes(out)
        reach = 5 * info.length
        first_candidate = end - 8
        for extra in (0, 1):
            at = first_candidate - min(reach, BLOCK - 8) - extra
            if at > info.frame + 200:
                out = bytearray(bare)
                put(out, at, b"LAME3.99")
                where = "at" if extra == 0 else "one byte past"
                yield f"LAME3.99 {where} the end of the scan's reach", bytes(out)
        out = bytearray(bare)
        put(out, n - 8, b"LAME3.96")
        yield "LAME3.96 at the very end + ID3v1", bytes(out) + id3v1_tag()
        yield "LAME3.96 at the very end + APE + ID3v1", bytes(out) + ape_tag(None) + id3v1_tag()
        yield "LAME3.96 at the very end + APE size -64", bytes(out) + ape_tag(-64)
        yield "LAME3.96 at the very end + Lyrics3 + ID3v1", bytes(out) \
            + lyrics3(b"000100", 100) + id3v1_tag()
        gap = bytes(reach + 100)
        yield "LAME3.96, a gap past the reach, APE over the gap", bytes(out) + gap \
            + ape_tag(len(gap) + 32, items=0)
        yield "LAME3.96, a gap past the reach, APE of 32", bytes(out) + gap + ape_tag(32, items=0)
        yield "no signature anywhere", bytes(bare)
        # A negative tail position leaves the read where the frame search stopped: the block
        # after the one that held the frame is scanned then, with the reach of that frame.
        for block_text in (1, 2):
            at = info.id3v2 + block_text * BLOCK + BLOCK - 8 - 5
            if at + 8 <= n:
                out = bytearray(bare)
                put(out, at, b"LAME3.96")
                for label, stored in (("0x7FFFFFFF", 0x7FFFFFFF), ("file size + 1", n + 1)):
                    yield (f"LAME3.96 in block {block_text}, APE size {label}",
                           bytes(out) + ape_tag(stored))
        rel = info.frame - info.id3v2
        if rel <= 1730:
            moved = bytearray(bare[:info.id3v2] + bytes(1730 - rel) + bare[info.id3v2:])
            at = info.id3v2 + 2 * BLOCK + BLOCK - 8 - 5
            if at + 8 <= len(moved):
                put(moved, at, b"LAME3.96")
                yield "frame in block 1, LAME3.96 in block 2, APE size 0x7FFFFFFF", \
                    bytes(moved) + ape_tag(0x7FFFFFFF)
        yield "no signature + APE larger than the file", bytes(bare) + ape_tag(n + BLOCK)
        yield "no signature + APE 0x7FFFFFFF + ID3v1", bytes(bare) + ape_tag(0x7FFFFFFF) \
            + id3v1_tag()

    # Random flips anywhere.
    for _ in range(3):
        if n:
            at = rng.randrange(n)
            yield f"flip byte {at}", flipped(at)


def short_block_stale_bytes() -> bytes:
    """A header whose successor stood only in the block before: a short block must not see it."""
    first = bytearray(BLOCK)
    put(first, 517, H_L3_128)
    second = bytearray(300)
    put(second, 100, H_L3_128)
    put(second, 136, xing(1000, 417000, b"LAME3.99r"))
    return bytes(first + second)


def short_block_offset() -> bytes:
    """A frame in a short second block: its file position decides whether the stream is long
    enough (1500 bytes of audio at 128 kbit/s are under 0.1 s; 2958 would not be)."""
    second = bytearray(2000)
    for at in (500, 917, 1334, 1751):
        put(second, at, H_L3_128)
    put(second, 1992, b"LAME3.96")
    return bytes(BLOCK) + bytes(second)


def huge_frame_count() -> bytes:
    """144 * 2000000 * 8 samples do not fit in 32 bits."""
    frames = bytearray(4 * 417)
    for k in range(4):
        put(frames, 417 * k, H_L3_128)
    put(frames, 36, xing(2000000, 834000000, b"LAME3.99r"))
    return bytes(frames)


def rule_families(rng: random.Random):
    """Cases on clean streams, built so that the rule under test decides the verdict."""
    xing_stream = stream(H_L3_128, 40, rng)
    for text in ENCODER_TEXTS:
        out = bytearray(xing_stream)
        put(out, 36, xing(40, 40 * 417, text))
        yield f"clean Xing stream, encoder text {text!r}", bytes(out)

    plain = stream(H_L3_128, 40, rng)
    for back, text in END_TEXTS:
        out = bytearray(plain)
        put(out, len(out) - back, text)
        for label, tail in (("", b""), (" + ID3v1", id3v1_tag()),
                            (" + APE + ID3v1", ape_tag(None) + id3v1_tag())):
            yield f"clean stream, {text!r} {back} bytes before the end{label}", bytes(out) + tail

    # 1599 bytes of audio at 128 kbit/s last under 0.1 s: the stream is valid exactly when
    # the tag behind it is not taken for a Lyrics3 or ID3v1 tag.
    short = stream(H_L3_128, 3, rng) + bytes(348)
    put(short, len(short) - 8, b"LAME3.96")
    for digits in LYRICS_DIGITS:
        value = model.parse_integer(digits)
        body = value if value is not None and 11 <= value <= 1000 else 30
        for label, tail in (("", b""), (" + ID3v1", id3v1_tag())):
            yield (f"1599 bytes of audio, Lyrics3 digits {digits!r}{label}",
                   bytes(short) + lyrics3(digits, body) + tail)
    yield "1599 bytes of audio + ID3v1", bytes(short) + id3v1_tag()
    yield "1599 bytes of audio + 128 bytes without TAG", bytes(short) + b"TAH" + bytes(125)


def whole_file_cases():
    """(name, bytes) cases that are no variant of a base."""
    rng = random.Random("padprobe-whole")
    families = list(rule_families(rng))
    one = stream(H_L3_128, 3, rng)
    tag = id3v1_tag()
    xing_frame = bytearray(417)
    put(xing_frame, 0, H_L3_128)
    put(xing_frame, 36, xing(1000, 417000, b"LAME3.99r"))
    return [
        ("empty file", b""),
        ("one byte", b"\xff"),
        ("nine bytes ID3", b"ID3\x03\0\0\0\0\0"),
        ("ten bytes ID3 header only", b"ID3\x03\0\0\0\0\0\0"),
        ("128 bytes, TAG", tag),
        ("129 bytes, TAG at the end", b"\0" + tag),
        ("160 bytes, TAG at the end", bytes(32) + tag),
        ("161 bytes, APE footer before TAG", b"\0" + ape_tag(32, items=0) + tag),
        ("128 bytes with APE footer in the last 32", tag[:96] + ape_tag(32, items=0)),
        ("three frames", bytes(one)),
        ("three frames, 128 bytes TAG in front", tag + bytes(one)),
        ("two frames, LAME3.96 beyond the reach, 3417 bytes",
         bytes(one[:834]) + b"LAME3.96" + bytes(2575)),
        ("two frames, LAME3.96 at 2000, 2508 bytes",
         bytes(one[:834]) + bytes(1166) + b"LAME3.96" + bytes(500)),
        ("two frames, Xing count 1000, 900 bytes", bytes(xing_frame + H_L3_128 + bytes(413))[:900]),
        ("only zero bytes, 3458", bytes(BLOCK)),
        ("only zero bytes, 3*3458", bytes(3 * BLOCK)),
        ("frame after 3458*2 zero bytes", bytes(2 * BLOCK) + bytes(stream(H_L3_128, 8, rng))),
        ("frame after 3457 zero bytes", bytes(BLOCK - 1) + bytes(stream(H_L3_128, 8, rng))),
        ("only FF bytes, 8000", b"\xff" * 8000),
        ("short block after a header without successor", short_block_stale_bytes()),
        ("frame in a short second block", short_block_offset()),
        ("Xing frame count 2000000", huge_frame_count()),
    ] + families


# ---------------------------------------------------------------------------------------------
# Corpus

def find_bases(folder: str):
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if name.lower().endswith(".mp3") and os.path.isfile(path):
                found.append(path)
    return found


def _kind(description: str) -> str:
    name = description.split(": ", 1)[1]
    return re.sub(r"^flip byte \d+|^\d+ (?=random|bytes)", "#", name)


def sample(pairs, budget: int, rng: random.Random):
    """Every identity and one variant of each kind, then a random fill up to the budget."""
    by_kind = collections.defaultdict(list)
    for i, (_, description, _) in enumerate(pairs):
        by_kind[_kind(description)].append(i)
    keep = {i for i, p in enumerate(pairs) if p[1].endswith(": identity")}
    for kind in sorted(by_kind):
        keep.add(rng.choice(by_kind[kind]))
    rest = [i for i in range(len(pairs)) if i not in keep]
    keep.update(rng.sample(rest, max(0, min(len(rest), budget - len(keep)))))
    return [p for i, p in enumerate(pairs) if i in keep]


def build_corpus(folder: str, target: str, budget: int, seed: int):
    """Writes the corpus into target; gives {file name: description} of what padprobe lists."""
    manifest = {}
    scratch = os.path.join(target, "base.tmp")
    pairs = []
    bases = [(name, bytes(data)) for name, data in synthetic_bases()]
    for path in find_bases(folder):
        with open(path, "rb") as f:
            bases.append(("file " + os.path.relpath(path, folder), f.read()))
    for index, (label, data) in enumerate(bases):
        with open(scratch, "wb") as f:
            f.write(data)
        info = BaseInfo(scratch, data)
        rng = random.Random(f"{seed}:{label}")
        for number, (name, mutated) in enumerate(mutations(data, info, rng)):
            pairs.append((f"b{index:03d}_m{number:03d}.mp3", f"{label}: {name}", mutated))
    os.remove(scratch)
    if len(pairs) > budget:
        pairs = sample(pairs, budget, random.Random(seed))
    for number, (name, data) in enumerate(whole_file_cases()):
        pairs.append((f"w{number:03d}.mp3", "whole file: " + name, data))
    for file_name, description, data in pairs:
        with open(os.path.join(target, file_name), "wb") as f:
            f.write(data)
        manifest[file_name] = description

    # Entries that are no regular files, and names that test the listing.
    first = pairs[0][0]
    os.mkfifo(os.path.join(target, "fifo.mp3"))
    manifest["fifo.mp3"] = "a FIFO"
    os.symlink(os.path.join(target, "missing-target"), os.path.join(target, "dangling.mp3"))
    manifest["dangling.mp3"] = "a dangling link"
    os.symlink("/dev/null", os.path.join(target, "devnull.mp3"))
    manifest["devnull.mp3"] = "a link to a character device"
    os.symlink(first, os.path.join(target, "link.mp3"))
    manifest["link.mp3"] = f"a link to {first}"
    os.mkdir(os.path.join(target, "folder.mp3"))  # a folder: never listed
    for name, description in ((".hidden.mp3", "a hidden file"),
                              ("upper.MP3", "an extension in capitals"),
                              ("caf\u00e9.mp3", "a UTF-8 name"),
                              (os.fsdecode(b"raw\xff\xfe.mp3"), "a name that is no UTF-8")):
        shutil.copyfile(os.path.join(target, first), os.path.join(target, name))
        manifest[name] = description
    with open(os.path.join(target, "manifest.tsv"), "w", encoding="utf-8",
              errors="surrogateescape") as f:
        for name in sorted(manifest):
            f.write(f"{name}\t{manifest[name]}\n")
    return manifest


# ---------------------------------------------------------------------------------------------
# Running and comparing

def parse_listing(raw: bytes, folder: str):
    """{path: verdict line bytes} from padprobe's redirected output, and a list of problems."""
    problems = []
    pos = 0
    for _ in range(4):  # three banner lines and a blank one
        end = raw.find(b"\n", pos)
        if end < 0:
            return {}, ["output ends inside the banner: " + ascii(raw[:200])]
        pos = end + 1
    if b"\r" in raw[:pos]:
        problems.append("a CR in the banner: " + ascii(raw[:pos]))
    prefix = os.fsencode(folder.rstrip("/") + "/")
    listing = {}
    while pos < len(raw):
        if not raw.startswith(prefix, pos):
            problems.append("unexpected output: " + ascii(raw[pos:pos + 200]))
            break
        end = raw.find(b"\n", pos)
        if end < 0:
            problems.append("output ends inside a path: " + ascii(raw[pos:]))
            break
        path = os.fsdecode(raw[pos:end])
        start = end + 1
        # The verdict may hold any byte of an encoder text, LF too: it ends at the first blank
        # line that is followed by the next path or by the end of the output.
        stop = start
        while True:
            stop = raw.find(b"\n\n", stop)
            if stop < 0 or stop + 2 == len(raw) or raw.startswith(prefix, stop + 2):
                break
            stop += 1
        if stop < 0:
            problems.append(f"no complete verdict for {ascii(path)} (padprobe stopped there): "
                            + ascii(raw[start:start + 200]))
            break
        if path in listing:
            problems.append(f"listed twice: {ascii(path)}")
        listing[path] = raw[start:stop + 1]
        pos = stop + 2
    return listing, problems


def run_padprobe(padprobe: str, folder: str, out_path: str, timeout: float):
    """(exit code or None when it had to be killed, stderr, stdout bytes)."""
    with open(out_path, "wb") as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([padprobe, folder], stdout=out, stderr=err,
                                stdin=subprocess.DEVNULL)
        try:
            code = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            code = None
        err.seek(0)
        stderr = err.read()
    with open(out_path, "rb") as f:
        return code, stderr, f.read()


# ---------------------------------------------------------------------------------------------
# The command line

def build_tree(root: str, lame: bytes) -> None:
    """The tree the argument vectors run in: names as a shell gives them, and kinds the open
    refuses."""
    files = {
        b"Why?.mp3": lame, b"Why!.mp3": b"junk", b"Whys.mp3": lame, b"x*y.mp3": lame,
        b"xzzy.mp3": b"junk", b"Track.MP3": lame, b"Other.Mp3": b"junk", b"cover.jpg": b"jpg",
        b"notes.txt": b"txt", b"a[b].mp3": lame, b"ab.mp3": b"junk", b"caf\xe9.mp3": lame,
        b"new\nline.mp3": b"junk", b"sub/WHY?.mp3": lame, b"sub/whyz.mp3": b"junk",
        b"sub/deep/X*Y.mp3": lame, b"sub/t.mp3": b"junk", b".hidden/h.mp3": lame,
        b"Why?.mp3.d/inner.mp3": b"junk",
    }
    base = os.fsencode(root)
    for name, data in files.items():
        path = os.path.join(base, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    os.symlink(b"nowhere", os.path.join(base, b"gone.mp3"))
    os.mkfifo(os.path.join(base, b"pipe.mp3"))


def command_vectors(root: str):
    """Argument vectors (bytes) as a shell in root would give them."""
    top = sorted(n for n in os.listdir(os.fsencode(root)) if not n.startswith(b"."))
    mp3 = [n for n in top if n.endswith(b".mp3")]
    dots = [n for n in top if b"." in n]
    plain = [
        [], [b"--version"], [b"-h"], [b"--recursive", b"-h"], [b"."], [b"--recursive", b"."],
        top, [b"--recursive"] + top, mp3, dots, [b"Why?.mp3"], [b"x*y.mp3"], [b"cover.jpg"],
        [b"cover.jpg", b"notes.txt"], [b"Track.MP3"], [b"Track.MP3", b"cover.jpg"],
        [b"none*.mp3"], [b"none*.mp3", b"cover.jpg"], [b"sub"], [b"--recursive", b"Why?.mp3"],
        [b"--recursive", b"sub/WHY?.mp3"], [b"--recursive", b"x*y.mp3"], [b"gone.mp3"],
        [b"gone.mp3", b"pipe.mp3"], [b"*"], [b"*.*"], [b"--recursive", b"--recursive", b"x*y.mp3"],
        [b"./sub/../Why?.mp3"], [b"", b"Why?.mp3", b""],
    ]
    for args in plain:
        yield args
        if args[:1] != [b"--version"]:
            yield [b"--json"] + args
            yield [b"--recursive", b"--json"] + args[1:] if args[:1] == [b"--recursive"] \
                else [b"--json", b"--json"] + args


def expected_run(args, root: str, banner: bytes, verdicts: dict):
    """(stdout, stderr, status) that the model gives the command line."""
    form, messages, paths, status = model.run_command([os.fsdecode(a) for a in args], root)
    text = b"".join(model.output_line(m) for m in messages)
    if form == "version":
        return banner.rsplit(b"\n", 2)[0] + b"\n", b"", 0
    if form == "json":
        out = b"".join(model.json_record(p, verdicts[p]) for p in paths)
        return out, text, status
    records = b"".join(model.output_line(p) + model.output_line(verdicts[p]) + b"\n"
                       for p in paths)
    return banner + text + records, b"", status


def check_command_lines(padprobe: str, folder: str, timeout: float):
    """Mismatches of padprobe's command lines against the model's."""
    bases = find_bases(folder)
    lame = b"not audio"
    if bases:
        with open(bases[0], "rb") as f:
            lame = f.read()
    problems = []
    root = tempfile.mkdtemp(prefix="padprobe-args-")
    try:
        build_tree(root, lame)
        banner = subprocess.run([padprobe, "/?"], capture_output=True, timeout=timeout,
                                check=False).stdout
        banner = b"\n".join(banner.split(b"\n")[:4]) + b"\n"
        verdicts = {}

        def verdict_of(path):
            if path not in verdicts:
                verdicts[path] = model.verdict(os.fsencode(path))
            return verdicts[path]

        count = 0
        for args in command_vectors(root):
            count += 1
            form, _, paths, _ = model.run_command([os.fsdecode(a) for a in args], root)
            for p in paths:
                verdict_of(p)
            want = expected_run(args, root, banner, verdicts)
            try:
                proc = subprocess.run([padprobe] + args, cwd=root, capture_output=True,
                                      timeout=timeout, check=False)
                got = (proc.stdout, proc.stderr, proc.returncode)
            except subprocess.TimeoutExpired:
                got = (b"", b"timed out", None)
            if got != want:
                problems.append(f"ARGS {ascii(args)}: expected {ascii(want)}, got {ascii(got)}")
        return count, problems
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main(argv) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--model-only", action="store_true",
                        help="run the model alone over the corpus (no padprobe needed)")
    parser.add_argument("--keep", metavar="DIR", help="build the corpus in DIR and keep it")
    parser.add_argument("--budget", type=int, default=500,
                        help="most variants of base files (default 500)")
    parser.add_argument("--seed", type=int, default=20050508)
    parser.add_argument("--timeout", type=float, default=60,
                        help="seconds padprobe may take over the whole corpus (default 60)")
    parser.add_argument("paths", nargs="+", metavar="PATH",
                        help="PADPROBE and FOLDER; FOLDER alone with --model-only")
    args = parser.parse_args(argv[1:])
    if len(args.paths) != (1 if args.model_only else 2):
        parser.error("give PADPROBE and FOLDER, or --model-only and FOLDER")
    folder = args.paths[-1]
    padprobe = None if args.model_only else os.path.abspath(args.paths[0])
    if padprobe and not os.access(padprobe, os.X_OK):
        print(f"differential: {padprobe} is not an executable", file=sys.stderr)
        return 2

    began = time.monotonic()
    if args.keep:
        target = os.path.abspath(args.keep)
        if os.path.lexists(target):
            # Only an earlier corpus (or an empty folder) is replaced, never anything else.
            if os.listdir(target) and not os.path.isfile(os.path.join(target, "manifest.tsv")):
                print(f"differential: {target} is not an earlier corpus; not replacing it",
                      file=sys.stderr)
                return 2
            shutil.rmtree(target)
        os.makedirs(target)
    else:
        target = tempfile.mkdtemp(prefix="padprobe-diff-")
    try:
        manifest = build_corpus(folder, target, args.budget, args.seed)
        expected = {}
        crashes = []
        for name in manifest:
            try:
                expected[name] = model.verdict(os.path.join(target, name))
            except Exception as error:  # the model must survive every file
                crashes.append(f"{name} ({manifest[name]}): model raised {error!r}")
        for line in crashes:
            print("CRASH", line)
        if args.model_only:
            counts = collections.Counter(expected.values())
            for verdict, count in counts.most_common():
                print(f"{count:6d}  {ascii(verdict)}")
            failed = len(crashes)
            print(f"model: {len(expected)} passed, {failed} failed "
                  f"({time.monotonic() - began:.1f} s, corpus in {target})")
            return 1 if failed else 0

        out_path = os.path.join(os.path.dirname(target), os.path.basename(target) + ".out")
        try:
            code, stderr, raw = run_padprobe(padprobe, target, out_path, args.timeout)
        finally:
            if not args.keep and os.path.exists(out_path):
                os.remove(out_path)
        listing, problems = parse_listing(raw, target)
        if code is None:
            problems.append(f"padprobe did not finish within {args.timeout:g} s and was killed")
        elif code != 0:
            problems.append(f"padprobe exited with {code}; stderr {ascii(stderr[-500:])}")
        got = {}
        prefix = target.rstrip("/") + "/"
        for path, verdict in listing.items():
            name = path[len(prefix):]
            if name not in manifest:
                problems.append(f"listed but not in the corpus: {ascii(path)} -> {ascii(verdict)}")
            else:
                got[name] = verdict
        mismatches = 0
        for name in sorted(manifest):
            if name not in expected:
                continue
            if name not in got:
                print(f"MISSING {ascii(name)} ({manifest[name]}): not listed; "
                      f"expected {ascii(expected[name])}")
                mismatches += 1
            elif got[name] != model.output_line(expected[name]):
                print(f"MISMATCH {ascii(name)} ({manifest[name]}): expected "
                      f"{ascii(expected[name])}, got {ascii(got[name])}")
                mismatches += 1
        vectors, arg_problems = check_command_lines(padprobe, folder, args.timeout)
        for line in problems + arg_problems:
            print("PROBLEM", line)
        mismatches += len(arg_problems)
        failed = mismatches + len(problems) + len(crashes)
        print(f"differential: {len(manifest) + vectors - mismatches} passed, {failed} failed "
              f"({time.monotonic() - began:.1f} s{', corpus in ' + target if args.keep else ''})")
        return 1 if failed else 0
    finally:
        if not args.keep:
            shutil.rmtree(target, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
