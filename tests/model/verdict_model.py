#!/usr/bin/env python3
"""Reference model of padprobe's per-file verdict, written apart from the C++ code so the two
can be run side by side over hostile files (see differential.py).

    verdict_model.py FILE...            one verdict line per file
    verdict_model.py --explain FILE...  the verdict and what the analysis saw

Readings chosen where the written rules are unsafe or leave room (each one deliberate):

 1. Opening. Only regular files open (links followed); a folder, FIFO, socket, device or dangling
    link gives "could not read file". The open never blocks (O_NONBLOCK, kind checked on the
    descriptor). Any OSError once the file is open (an I/O error) counts as an error raised by
    the analysis: LoadFromFile false, so "could not read file" too.
 2. Sizes, positions and offsets are unbounded integers here, i.e. 64-bit in the tool: no 32-bit
    wrap of FileSize, FramePos, AudioEnd, the tail position or the Lyrics3 start position.
 3. The file size is taken once, when the analyser opens the file; the tag readers see the same
    size (a file that changes during the analysis is not modelled).
 4. ID3v2: fewer than 10 bytes gives false, and the analyser then reports true in its reset
    state ("not LAME"). Size = b6*2^21 + b7*2^14 + b8*2^7 + b9 + 10 (+10 with flag bit 4), top
    bits not masked, 0 when larger than the file; kept for any version byte (also 5, or 0).
    The frame walk does not change Size and can fail only quietly, so it is not modelled.
 5. ID3v1: Exists when the file has at least 128 bytes and its last 128 begin with "TAG". The
    Lyrics3 end marker is read at N-143 (N-15 without ID3v1) when that is not negative. The six
    size digits follow the integer rule: the text ends at its first zero byte; leading 0x20
    bytes are skipped (no other blank); one optional "+" or "-"; then either "$", "x", "X", "0x"
    or "0X" and one or more hex digits (either case), or one or more decimal digits; nothing else
    may follow (a trailing blank makes it no number); outside the signed 32-bit range is no
    number. The prefix may follow the sign ("-$1F" is -31); "0x" is a prefix only right after
    the sign or the skipped blanks ("00x1F" is no number). No number gives 0. A value <= 0 leaves
    no Lyrics3 tag (a negative value stays in Lyrics3Length but Lyrics3Size is 0 for it). A value
    > 0 is kept only when "LYRICSBEGIN" stands at N-L-value (a position before 0 fails). The
    field loop after it changes neither Exists nor Size and is not modelled.
 6. APE: ReadFooter takes the ID3v1 length 128 only when N > 128 and the 3 bytes at N-128 are
    "TAG" (a 128-byte file is not tested); the footer is read at N-len-32 only when N-len-32 > 0,
    and fewer than 32 bytes read there means false. Size is the stored uint32 as a signed 32-bit
    number. The item reading cannot change Exists or Size and fails only quietly: not modelled.
    The APE reader is run only by the tail pass, as in the analyser.
 7. The block buffer starts as 3458 zero bytes; after any read that gives fewer than 3458 bytes
    (the first block, a further block, the tail block) the rest of the buffer is zero.
 8. The block offset before block k is ID3v2 Size + 3458*k, i.e. the file position where that
    block's read began. A read of 0 bytes (a block that ended exactly at the end of the file,
    then one more read) leaves an all-zero buffer, which holds no frame; the loop then stops.
 9. "Continues where the last read ended": the analyser's own handle is the only one whose
    position matters (each tag reader opens its own). Its position after the reads of steps 7
    and 9 is ID3v2 Size plus the sum of all counts read so far, which is the end of the last
    block read, or the end of the file when the last read was short. A negative tail position
    makes the seek fail and leaves the handle there, so the tail read takes up to 3458 bytes
    from that position: when the block that held the frame was whole and the file goes on, that
    is the block that follows it; otherwise it reads 0 bytes and the buffer is all zero. A tail
    position past the end of the file (a negative APE Size) seeks there and reads 0 bytes.
10. Frame search: candidates p = 0..1729 (H-1728 with H = 3457); the confirming header must lie
    wholly inside the buffer (n+3 <= 3457); a valid header at n is enough, whatever its fields.
11. Xing EncoderText: bytes X+120..X+127 plus X+128 when that byte is 0-9, A-Z or a-z; numbers
    at X+8 and X+12 are signed 32-bit big-endian; Quality is X+119. VBRI: Quality X+9,
    ByteCount X+10, FrameCount X+14. The identifiers are looked for only at VBRHeaderOffset.
12. ScanSignature: reach N = 5*Length (at most 14405, never wraps in 16 bits); candidates from
    L-8 down to L-8-N (or 0); a "LAME" whose run of accepted bytes stops within s+4..s+7 is
    passed over; "GOGO" ends the scan. The first-block scan uses the Length found in the first
    block (0 when the frame is only found in a later block); further blocks are not scanned.
13. BitRate of a VBR header with FrameCount > 0: ((ByteCount / FrameCount) - PaddingSize) *
    SampleRate / Coefficient / 1000 in IEEE double, left to right in that order; rounded half to
    even; a negative or too large result keeps its low 16 bits as two's complement (x mod 65536).
14. Duration: VBR (Present, FrameCount > 0): Coefficient * FrameCount * 8 as a 64-bit integer,
    then divided by the sample rate in double. Otherwise (AudioEnd - AudioStart) / HeaderBitRate
    / 1000 * 8 in double, left to right; it may be negative (tags larger than the audio).
15. The tail position subtracts 128 when ID3v1 Exists (not its Size), and the APE Size (signed)
    when the APE LoadFromFile gave true and Exists.
16. The verdict is the byte string shown as Windows-1252, the five undefined bytes (0x81, 0x8D,
    0x8F, 0x90, 0x9D) as U+0081 etc.; zero and control bytes (CR and LF too) pass unchanged.
17. Neither "equals LAME" test of EncoderName can fire: a scan result that begins with "LAME"
    has at least four more bytes, and EncoderText has eight or nine. So the name is exactly
    "LAME" ("LAME version not known") only for code 3 with both texts empty, i.e. the
    frame-header rule "original with CRC" and no VBR header.
18. A block without a confirmed frame leaves VBRHeader as it was (empty from the reset), so a
    VBR header is only ever the one of the frame finally confirmed.
"""

import os
import stat
import sys

BLOCK = 3458
HIGH = BLOCK - 1
LAST_CANDIDATE = HIGH - 1728  # 1729

# Bit rates in kbit/s, by (version group, layer code); layer code 3 is Layer I, 1 is Layer III.
_V1_L1 = (0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0)
_V1_L2 = (0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0)
_V1_L3 = (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0)
_V2_L1 = (0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0)
_V2_L23 = (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0)
_SAMPLE_RATES = {3: (44100, 48000, 32000, 0), 2: (22050, 24000, 16000, 0),
                 0: (11025, 12000, 8000, 0), 1: (0, 0, 0, 0)}

SIGNATURE_CHARS = frozenset(
    [0x20, 0x28, 0x29, 0x2C, 0x2E] + list(range(0x30, 0x3A)) + list(range(0x41, 0x55))
    + list(range(0x56, 0x5B)) + list(range(0x61, 0x7B)))

ENCODER_NAMES = (b"Unknown", b"Xing", b"FhG", b"LAME", b"Blade", b"GoGo", b"Shine", b"QDesign")

_CP1252_UNDEFINED = frozenset((0x81, 0x8D, 0x8F, 0x90, 0x9D))


def widen(text: bytes) -> str:
    """Windows-1252 to text, the undefined bytes kept as the code points of the same value."""
    return "".join(chr(b) if b in _CP1252_UNDEFINED else bytes((b,)).decode("cp1252")
                   for b in text)


def output_line(text: str) -> bytes:
    """A line as padprobe writes it to a file or a pipe on POSIX: UTF-8 and LF, the code points
    U+DC80 to U+DCFF (a name's stray bytes) as the bytes they stand for, any other lone surrogate
    as U+FFFD."""
    units = "".join(c if not 0xD800 <= ord(c) <= 0xDFFF or 0xDC80 <= ord(c) <= 0xDCFF
                    else "\ufffd" for c in text)
    return units.encode("utf-8", errors="surrogateescape") + b"\n"


# ---------------------------------------------------------------------------------------------
# Frame headers

class FrameInfo:
    __slots__ = ("Confirmed", "FramePos", "Length", "ZeroAfterHeader", "HeaderBytes",
                 "MPEGVersion", "Layer", "CRCPresent", "BitRateIndex", "SampleRateIndex",
                 "HasPadding", "PrivateFlag", "ChannelMode", "ModeExtension", "IsCopyrighted",
                 "IsOriginal", "Emphasis")

    def __init__(self):
        self.Confirmed = False
        self.FramePos = 0
        self.Length = 0
        self.ZeroAfterHeader = False
        self.HeaderBytes = b"\0\0\0\0"
        self.MPEGVersion = 0
        self.Layer = 0
        self.CRCPresent = False
        self.BitRateIndex = 0
        self.SampleRateIndex = 0
        self.HasPadding = False
        self.PrivateFlag = False
        self.ChannelMode = 0
        self.ModeExtension = 0
        self.IsCopyrighted = False
        self.IsOriginal = False
        self.Emphasis = 0


def is_mpeg_header(b0: int, b1: int, b2: int, b3: int) -> bool:
    return (b0 == 0xFF and (b1 & 0xE0) == 0xE0 and ((b1 >> 3) & 3) != 1 and ((b1 >> 1) & 3) != 0
            and (b2 >> 4) != 15 and (b2 >> 4) != 0 and ((b2 >> 2) & 3) != 3 and (b3 & 3) != 2)


def is_mpeg_header_at(buf, i: int) -> bool:
    return is_mpeg_header(buf[i], buf[i + 1], buf[i + 2], buf[i + 3])


def unpack_header(buf, i: int, info: FrameInfo) -> None:
    b1, b2, b3 = buf[i + 1], buf[i + 2], buf[i + 3]
    info.HeaderBytes = bytes(buf[i:i + 4])
    info.MPEGVersion = (b1 >> 3) & 3
    info.Layer = (b1 >> 1) & 3
    info.CRCPresent = (b1 & 1) == 0
    info.BitRateIndex = b2 >> 4
    info.SampleRateIndex = (b2 >> 2) & 3
    info.HasPadding = bool(b2 & 2)
    info.PrivateFlag = bool(b2 & 1)
    info.ChannelMode = b3 >> 6
    info.ModeExtension = (b3 >> 4) & 3
    info.IsCopyrighted = bool(b3 & 8)
    info.IsOriginal = bool(b3 & 4)
    info.Emphasis = b3 & 3


def header_bit_rate(info: FrameInfo) -> int:
    v, layer = info.MPEGVersion, info.Layer
    if v == 1 or layer == 0:
        return 0
    if v == 3:
        table = {3: _V1_L1, 2: _V1_L2, 1: _V1_L3}[layer]
    else:
        table = _V2_L1 if layer == 3 else _V2_L23
    return table[info.BitRateIndex]


def header_sample_rate(info: FrameInfo) -> int:
    return _SAMPLE_RATES[info.MPEGVersion][info.SampleRateIndex]


def frame_length_coefficient(info: FrameInfo) -> int:
    if info.Layer == 3:
        return 48
    if info.Layer == 2:
        return 144
    return 144 if info.MPEGVersion == 3 else 72


def padding_size(info: FrameInfo) -> int:
    if not info.HasPadding:
        return 0
    return 4 if info.Layer == 3 else 1


def frame_length(info: FrameInfo) -> int:
    value = (frame_length_coefficient(info) * header_bit_rate(info) * 1000
             // header_sample_rate(info) + padding_size(info))
    return value & 0xFFFF


def vbr_header_offset(info: FrameInfo) -> int:
    mono = info.ChannelMode == 3
    if info.MPEGVersion == 3:
        return 21 if mono else 36
    return 13 if mono else 21


# ---------------------------------------------------------------------------------------------
# First frame and VBR header

class VBRData:
    __slots__ = ("Present", "HeaderID", "FrameCount", "ByteCount", "Quality", "EncoderText")

    def __init__(self):
        self.Present = False
        self.HeaderID = b"\0\0\0\0"
        self.FrameCount = 0
        self.ByteCount = 0
        self.Quality = 0
        self.EncoderText = b""


def _int32_be(buf, i: int) -> int:
    return int.from_bytes(bytes(buf[i:i + 4]), "big", signed=True)


def _is_ascii_alnum(b: int) -> bool:
    return 0x30 <= b <= 0x39 or 0x41 <= b <= 0x5A or 0x61 <= b <= 0x7A


def read_vbr_header(buf, x: int) -> VBRData:
    data = VBRData()
    ident = bytes(buf[x:x + 4])
    if ident == b"Xing":
        data.Present = True
        data.HeaderID = ident
        data.FrameCount = _int32_be(buf, x + 8)
        data.ByteCount = _int32_be(buf, x + 12)
        data.Quality = buf[x + 119]
        text = bytes(buf[x + 120:x + 128])
        if x + 128 < len(buf) and _is_ascii_alnum(buf[x + 128]):
            text += bytes((buf[x + 128],))
        data.EncoderText = text
    elif ident == b"VBRI":
        data.Present = True
        data.HeaderID = ident
        data.Quality = buf[x + 9]
        data.ByteCount = _int32_be(buf, x + 10)
        data.FrameCount = _int32_be(buf, x + 14)
    return data


def find_first_frame(buf, vbr: VBRData):
    """Gives (FrameInfo, VBRData): the VBRData is the one passed in unless a frame was found."""
    info = FrameInfo()
    high = len(buf) - 1
    last = high - 1728
    if last < 0:
        return info, vbr
    # Every header begins with 0xFF, so only those positions can be candidates.
    p = buf.find(b"\xff", 0, last + 1)
    while p != -1:
        if is_mpeg_header_at(buf, p):
            unpack_header(buf, p, info)
            n = p + frame_length(info)
            if n + 3 <= high and is_mpeg_header_at(buf, n):
                info.Confirmed = True
                info.FramePos = p
                info.Length = frame_length(info)
                info.ZeroAfterHeader = not any(buf[p + 4:p + 10])
                return info, read_vbr_header(buf, p + vbr_header_offset(info))
        p = buf.find(b"\xff", p + 1, last + 1)
    return info, vbr


# ---------------------------------------------------------------------------------------------
# Signature scan

def scan_signature(buf, reach: int) -> bytes:
    length = len(buf)
    if length < 8:
        return b""
    count = reach + 1 if reach <= length - 8 else length - 7
    for i in range(count):
        s = length - 8 - i
        word = buf[s:s + 4]
        if word == b"LAME":
            j = s + 4
            while j < length and buf[j] in SIGNATURE_CHARS:
                j += 1
            if j >= s + 8:
                return bytes(buf[s:j])
        elif word == b"GOGO":
            return b"GOGO"
    return b""


# ---------------------------------------------------------------------------------------------
# Tag readers (only what the analyser uses)

def _read_at(fd: int, offset: int, count: int) -> bytes:
    if offset < 0:
        raise ValueError("negative read offset")
    chunks = []
    while count > 0:
        chunk = os.pread(fd, count, offset)
        if not chunk:
            break
        chunks.append(chunk)
        offset += len(chunk)
        count -= len(chunk)
    return b"".join(chunks)


def id3v2_size(fd: int, file_size: int):
    """(LoadFromFile result, Size)."""
    head = _read_at(fd, 0, 10)
    if len(head) < 10:
        return False, 0
    if head[:3] != b"ID3":
        return True, 0
    size = (head[6] << 21) + (head[7] << 14) + (head[8] << 7) + head[9] + 10
    if head[5] & 0x10:
        size += 10
    return True, (0 if size > file_size else size)


_HEX = frozenset(b"0123456789abcdefABCDEF")
_DEC = frozenset(b"0123456789")


def parse_integer(raw: bytes):
    """The integer rule of the size digits; None when the text is not a number."""
    zero = raw.find(b"\0")
    text = raw if zero < 0 else raw[:zero]
    i = 0
    while i < len(text) and text[i] == 0x20:
        i += 1
    negative = False
    if i < len(text) and text[i] in b"+-":
        negative = text[i] == 0x2D
        i += 1
    rest = text[i:]
    if rest[:1] in (b"$", b"x", b"X"):
        digits, base, allowed = rest[1:], 16, _HEX
    elif rest[:2] in (b"0x", b"0X"):
        digits, base, allowed = rest[2:], 16, _HEX
    else:
        digits, base, allowed = rest, 10, _DEC
    if not digits or any(b not in allowed for b in digits):
        return None
    value = int(digits.decode("ascii"), base)
    if negative:
        value = -value
    if not -2**31 <= value <= 2**31 - 1:
        return None
    return value


def id3v1_tags(fd: int, n: int):
    """(Exists, Size, Lyrics3Length)."""
    exists = n >= 128 and _read_at(fd, n - 128, 3) == b"TAG"
    lyrics_length = 0
    marker_at = n - (143 if exists else 15)
    if marker_at >= 0:
        marker = _read_at(fd, marker_at, 15)
        if marker[6:15] == b"LYRICS200":
            value = parse_integer(marker[:6])
            lyrics_length = 0 if value is None else value
            if lyrics_length > 0:
                start = marker_at - lyrics_length
                if start < 0 or _read_at(fd, start, 11) != b"LYRICSBEGIN":
                    lyrics_length = 0
    lyrics_size = lyrics_length + 15 if lyrics_length > 0 else 0
    return exists, lyrics_size + (128 if exists else 0), lyrics_length


def ape_tag(fd: int, n: int):
    """(LoadFromFile result, Exists, Size)."""
    id3_length = 128 if n > 128 and _read_at(fd, n - 128, 3) == b"TAG" else 0
    footer = b""
    if n - id3_length - 32 > 0:
        footer = _read_at(fd, n - id3_length - 32, 32)
    if len(footer) < 32:
        return False, False, 0
    if footer[:8] != b"APETAGEX":
        return True, False, 0
    return True, True, int.from_bytes(footer[12:16], "little", signed=True)


# ---------------------------------------------------------------------------------------------
# The analyser

class Analysis:
    """What one LoadFromFile left; the reset state unless a frame was confirmed."""

    def __init__(self):
        self.Loaded = False
        self.FileSize = 0
        self.SignatureText = b""
        self.VBRHeader = VBRData()
        self.FirstFrame = FrameInfo()
        self.FirstFrame.MPEGVersion = 1
        self.FirstFrame.SampleRateIndex = 3
        self.FirstFrame.ChannelMode = 4
        self.FirstFrame.ModeExtension = 4
        self.FirstFrame.Emphasis = 2
        self.AudioStart = 0
        self.AudioEnd = 0
        self.notes = []  # what the run did, for --explain

    # --- derived results

    def bit_rate(self) -> int:
        vbr, ff = self.VBRHeader, self.FirstFrame
        if vbr.Present and vbr.FrameCount > 0:
            value = ((vbr.ByteCount / vbr.FrameCount) - padding_size(ff)) \
                * header_sample_rate(ff) / frame_length_coefficient(ff) / 1000
            return round(value) % 65536
        return header_bit_rate(ff)

    def duration(self) -> float:
        vbr, ff = self.VBRHeader, self.FirstFrame
        if not ff.Confirmed:
            return 0.0
        if vbr.Present and vbr.FrameCount > 0:
            samples = frame_length_coefficient(ff) * vbr.FrameCount * 8
            return samples / header_sample_rate(ff)
        return float(self.AudioEnd - self.AudioStart) / header_bit_rate(ff) / 1000 * 8

    def encoder_code(self) -> int:
        ff, vbr, sig = self.FirstFrame, self.VBRHeader, self.SignatureText
        if not ff.Confirmed:
            return 0
        if vbr.Present:
            if sig[:4] == b"LAME":
                return 3
            if vbr.HeaderID == b"VBRI":
                return 2
            if vbr.EncoderText[:4] == b"LAME":
                return 3
            if vbr.EncoderText[:4] in (b"GOGO", b"MPGE"):
                return 5
            if vbr.HeaderID == b"Xing":
                return 1
            return 0
        if sig[:4] == b"GOGO":
            return 5
        if sig[:4] == b"LAME":
            return 3
        if ff.ChannelMode == 2 and ff.CRCPresent:
            return 6
        if ff.Layer == 2:
            return 7
        if ff.ZeroAfterHeader and ff.IsOriginal:
            return 1
        if ff.IsCopyrighted and ff.IsOriginal and not ff.CRCPresent:
            return 1
        if header_bit_rate(ff) <= 160 and ff.ChannelMode == 0:
            return 4
        if ff.IsOriginal and ff.CRCPresent:
            return 3
        return 2

    def encoder_name(self) -> bytes:
        code = self.encoder_code()
        name = ENCODER_NAMES[code]
        if code == 3:
            taken = self.SignatureText
            if taken == b"LAME":
                taken = b""
            if not taken:
                taken = self.VBRHeader.EncoderText
                if taken == b"LAME":
                    taken = b""
            if taken:
                name = taken[:4] + b" " + taken[4:] if taken[:4] == b"LAME" else taken
        return name

    def is_valid(self) -> bool:
        return self.FirstFrame.Confirmed and 8 <= self.bit_rate() <= 448 \
            and self.duration() >= 0.1

    def verdict_bytes(self) -> bytes:
        if not self.Loaded:
            return b"could not read file"
        if not self.is_valid():
            return b"not LAME"
        name = self.encoder_name()
        if name == b"LAME":
            return b"LAME version not known"
        if name[:4] == b"LAME":
            return name
        return b"not LAME"


def _fill(buf: bytearray, data: bytes) -> None:
    buf[:len(data)] = data
    buf[len(data):] = bytes(BLOCK - len(data))


def _run(fd: int, result: Analysis) -> None:
    file_size = os.fstat(fd).st_size
    id3v2_loaded, id3v2 = id3v2_size(fd, file_size)
    if not id3v2_loaded:
        result.notes.append("ID3v2 reader: fewer than 10 bytes")
        return
    id3v1_exists, id3v1_size, lyrics_length = id3v1_tags(fd, file_size)
    result.FileSize = file_size
    result.notes.append(f"size {file_size}; ID3v2 Size {id3v2}; ID3v1 Exists {id3v1_exists} "
                        f"Size {id3v1_size} (Lyrics3Length {lyrics_length})")

    buf = bytearray(BLOCK)
    offset = id3v2
    data = _read_at(fd, offset, BLOCK)
    position = offset + len(data)  # the analyser's own handle
    _fill(buf, data)
    block = 0
    frame, result.VBRHeader = find_first_frame(buf, result.VBRHeader)
    result.FirstFrame = frame
    result.SignatureText = scan_signature(buf, 5 * frame.Length)
    while not frame.Confirmed and len(data) == BLOCK:
        offset += len(data)
        data = _read_at(fd, position, BLOCK)
        position += len(data)
        _fill(buf, data)
        block += 1
        frame, result.VBRHeader = find_first_frame(buf, result.VBRHeader)
        result.FirstFrame = frame
    if not frame.Confirmed:
        result.notes.append(f"no frame in {block + 1} block(s)")
        return
    frame.FramePos += offset
    result.AudioStart = frame.FramePos
    result.AudioEnd = file_size - id3v1_size
    result.notes.append(f"frame at {frame.FramePos} (block {block}, block offset {offset}), "
                        f"header {frame.HeaderBytes.hex()}, length {frame.Length}")
    if result.SignatureText:
        result.notes.append(f"first-block signature {result.SignatureText!r}")
        return
    tail = file_size - BLOCK
    if id3v1_exists:
        tail -= 128
    ape_loaded, ape_exists, ape_size = ape_tag(fd, file_size)
    if ape_loaded and ape_exists:
        tail -= ape_size
    if tail >= 0:
        position = tail
    data = _read_at(fd, position, BLOCK)
    result.notes.append(f"APE loaded {ape_loaded} Exists {ape_exists} Size {ape_size}; tail "
                        f"position {tail}, read {len(data)} bytes at {position}")
    _fill(buf, data)
    result.SignatureText = scan_signature(buf, 5 * frame.Length)
    result.notes.append(f"tail signature {result.SignatureText!r}")


def analyse(path) -> Analysis:
    result = Analysis()
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as error:
        result.notes.append(f"open failed: {error.strerror}")
        return result
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            result.notes.append("not a regular file")
            return result
        result.Loaded = True
        try:
            _run(fd, result)
        except OSError as error:
            result.notes.append(f"read failed: {error.strerror}")
            result.Loaded = False
        if not result.FirstFrame.Confirmed:
            loaded, notes = result.Loaded, result.notes
            result = Analysis()
            result.Loaded, result.notes = loaded, notes
        return result
    finally:
        os.close(fd)


def verdict(path) -> str:
    return widen(analyse(path).verdict_bytes())


def explain(path) -> str:
    a = analyse(path)
    lines = [f"verdict: {widen(a.verdict_bytes())!r}"] + ["  " + n for n in a.notes]
    if a.FirstFrame.Confirmed:
        v = a.VBRHeader
        lines.append(f"  VBR Present {v.Present} ID {v.HeaderID!r} frames {v.FrameCount} "
                     f"bytes {v.ByteCount} EncoderText {v.EncoderText!r}")
        lines.append(f"  BitRate {a.bit_rate()} Duration {a.duration():.4f} "
                     f"EncoderCode {a.encoder_code()} EncoderName {a.encoder_name()!r} "
                     f"IsValid {a.is_valid()}")
    return "\n".join(lines)


# ---------------------------------------------------------------------------------------------
# The command line (POSIX): options, targets as they stand, the walk, the JSON form
#
# Readings chosen here: a target that names a folder and whose name part holds "*" or "?" is a
# pattern, as the folder test of a pattern says; a link among the targets costs a stat beside
# its lstat; the progress line is not modelled (it goes to a terminal only).

HELP_WORDS = ("help", "-help", "--help", "?", "-?", "/?", "-h")
USAGE = ["Usage: Padprobe [--recursive] <filename|folder>",
         "       Wildcards are supported in the filename"]
NOT_MP3 = ["Padprobe.exe operates on .mp3 files only", ""] + USAGE
NO_MATCH = USAGE + ["", "No matching .mp3 files found"]


def expand(name: str, cwd: str) -> str:
    """The absolute form: "." and ".." resolved lexically, "/" repeated collapsed, a trailing
    "/" kept."""
    full = name if name.startswith("/") else cwd + "/" + name
    steps = []
    for step in full.split("/"):
        if step == "..":
            if steps:
                steps.pop()
        elif step not in ("", "."):
            steps.append(step)
    result = "".join("/" + s for s in steps)
    if not result or full.endswith("/"):
        result += "/"
    return result


def _fold(text: str) -> str:
    # Simple case folding, a code point to a code point.
    out = []
    for c in text:
        low = c.lower()
        out.append(low if len(low) == 1 else c)
    return "".join(out)


def _matches(mask: str, name: str) -> bool:
    import re
    rx = "".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in _fold(mask))
    return re.fullmatch(rx, _fold(name), re.DOTALL) is not None


def _is_dir(path: str) -> bool:
    try:
        return stat.S_ISDIR(os.stat(os.fsencode(path)).st_mode)
    except OSError:
        return False


def _names_folder(path: str) -> bool:
    base = path[path.rfind("/") + 1:]
    return "*" not in base and "?" not in base and _is_dir(path)


def ext(name: str) -> str:
    base = name[name.rfind("/") + 1:]
    dot = base.rfind(".")
    return "" if dot < 0 else base[dot:]


def walk(pattern: str, recursive: bool, out: list, on_path=(), literal=None,
         pass_over=False) -> bool:
    """Appends to out the path of each file the pattern matches, and with recursive those of
    every folder below, depth first after the files; gives whether a file matched."""
    p = pattern
    if _names_folder(p):
        p = p.rstrip("/") + "/*" if p != "/" else "/*"
    folder, name = p[:p.rfind("/") + 1], p[p.rfind("/") + 1:]
    ident = None
    if recursive:
        try:
            st = os.stat(os.fsencode(folder))
            ident = (st.st_dev, st.st_ino)
        except OSError:
            pass
        if ident is not None and ident in on_path:
            return False
    try:
        entries = [os.fsdecode(e) for e in os.listdir(os.fsencode(folder))]
    except OSError:
        return False
    found = False
    sift = literal is not None and name == literal[1]
    for entry in entries:
        if _is_dir(folder + entry) or not _matches(name, entry):
            continue
        found = True
        if pass_over or (sift and _fold(entry) != _fold(literal[0])):
            continue
        out.append(folder + entry)
    if recursive:
        below = on_path + ((ident,) if ident is not None else ())
        for entry in entries:
            if entry.startswith(".") or not _is_dir(folder + entry):
                continue
            if walk(folder + entry + "/" + name, True, out, below, literal):
                found = True
    return found


def kind(path: str) -> str:
    """"entry", "folder" or "missing": what the expanded name names as it stands."""
    try:
        st = os.lstat(os.fsencode(path))
    except OSError:
        return "missing"
    if stat.S_ISLNK(st.st_mode):
        return "folder" if _is_dir(path) else "entry"
    return "folder" if stat.S_ISDIR(st.st_mode) else "entry"


def run_command(args, cwd: str):
    """The outcome of a run with the arguments after argument 0, empty ones dropped:
    (form, messages, paths, status). form is "version", "lines" or "json"; messages are the
    lines the run prints besides the records (to standard error in the JSON form); paths the
    files whose records it prints, in order; status the exit status."""
    args = [a for a in args if a != ""]
    if args[:1] == ["--version"]:
        return "version", [], [], 0
    options, first = set(), 0
    while first < len(args) and args[first] in ("--recursive", "--json") \
            and args[first] not in options:
        options.add(args[first])
        first += 1
    json_form = "--json" in options
    form = "json" if json_form else "lines"
    recursive = "--recursive" in options

    def end(messages, paths, status):
        return form, messages, paths, status if json_form else 0

    if args[:1] and args[0] in HELP_WORDS:
        return end(USAGE + ["", "Notes:"], [], 0)
    given = args[first:]
    if not given:
        return end(USAGE, [], 2)
    targets = []
    for arg in given:
        name = expand(arg, cwd)
        base = name[name.rfind("/") + 1:]
        what = kind(name)
        folder = what == "folder" and "*" not in base and "?" not in base
        if what == "entry":
            target = (name, True)
        elif folder:
            target = (name.rstrip("/") + "/*.mp3" if name != "/" else "/*.mp3", False)
        elif base == "*" or ext(name) == ".*":
            target = (name[:len(name) - len(ext(name))] + ".mp3", False)
        else:
            target = (name, False)
        if len(given) == 1:
            if ext(target[0]) != ".mp3":
                return end(NOT_MP3, [], 2)
        elif not (folder or ext(name).lower() == ".mp3"
                  or (what != "entry" and base in ("*", "*.*"))):
            continue
        targets.append(target)
    if not targets:
        return end(NOT_MP3, [], 2)
    paths, found = [], False
    for pattern, exact in targets:
        if exact:
            paths.append(pattern)
            found = True
            if recursive:
                base = pattern[pattern.rfind("/") + 1:]
                folder = pattern[:pattern.rfind("/") + 1]
                literal = None
                if "*" in base or "?" in base:
                    literal = (base, base.replace("*", "?"))
                walk(folder + (literal[1] if literal else base), True, paths, (), literal,
                     pass_over=True)
        elif walk(pattern, recursive, paths):
            found = True
    if not found:
        return end(NO_MATCH, [], 1)
    return end([], paths, 0)


def json_string(text: str) -> str:
    """As JavaScript's JSON.stringify writes a string: the short escapes, other controls and every
    lone surrogate as \\u escapes in lower-case hex, every other character as itself."""
    short = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n",
             "\f": "\\f", "\r": "\\r"}
    out = ['"']
    for c in text:
        if c in short:
            out.append(short[c])
        elif ord(c) < 0x20 or 0xD800 <= ord(c) <= 0xDFFF:
            out.append("\\u%04x" % ord(c))
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def reason(path) -> str:
    """The reason of a "could not read file": the open's error, or a kind the open refuses."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as error:
        return os.strerror(error.errno)
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return "not a regular file"
        return os.strerror(5)  # opened: the analysis itself failed
    finally:
        os.close(fd)


def json_record(path: str, verdict_line: str, why=None) -> bytes:
    """One JSON line as padprobe writes it, its LF included; why: the reason, for "could not
    read file"."""
    version = "null"
    if verdict_line.startswith("LAME ") and verdict_line != "LAME version not known":
        version = json_string(verdict_line[5:])
    line = ('{"path":' + json_string(path) + ',"verdict":' + json_string(verdict_line)
            + ',"version":' + version)
    if verdict_line == "could not read file":
        line += ',"reason":' + json_string(why if why is not None else reason(os.fsencode(path)))
    return (line + "}\n").encode("utf-8")


def main(argv) -> int:
    args = argv[1:]
    detailed = bool(args) and args[0] == "--explain"
    if detailed:
        args = args[1:]
    if not args:
        print("usage: verdict_model.py [--explain] FILE...", file=sys.stderr)
        return 2
    out = sys.stdout
    for path in args:
        if len(args) > 1 or detailed:
            out.write(path + "\n")
        out.write((explain(path) if detailed else verdict(path)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
