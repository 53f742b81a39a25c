#!/usr/bin/env python3
"""Checks the reference model against the worked examples of the format rules, so that a
mismatch in the differential run points at the tool and not at the model."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import verdict_model as model  # noqa: E402
import differential as corpus  # noqa: E402


def frame(header_hex: str) -> model.FrameInfo:
    info = model.FrameInfo()
    model.unpack_header(bytes.fromhex(header_hex), 0, info)
    return info


class TempFiles(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def file(self, data: bytes, name: str = "t.mp3") -> str:
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def verdict(self, data: bytes) -> str:
        return model.verdict(self.file(data))


class FrameHeaders(unittest.TestCase):
    def test_lengths_and_offsets(self):
        cases = [  # header, FrameLength, VBRHeaderOffset
            ("fffb9064", 417, 36),  # MPEG-1 Layer III 128 kbit/s 44100 Hz
            ("fffb9264", 418, 36),  # padded
            ("fffbe404", 960, 36),  # 320 kbit/s 48000 Hz
            ("fff38004", 208, 21),  # MPEG-2 Layer III 64 kbit/s 22050 Hz
            ("ffe318c4", 72, 13),   # MPEG-2.5 Layer III 8 kbit/s 8000 Hz mono
            ("ffff1204", 38, 36),   # MPEG-1 Layer I 32 kbit/s padded: 34 + 4
            ("fff71004", 69, 21),   # MPEG-2 Layer I 32 kbit/s 22050 Hz
            ("fffdea04", 1729, 36),  # MPEG-1 Layer II 384 kbit/s 32000 Hz padded
            ("ffe5ea04", 2881, 21),  # MPEG-2.5 Layer II 160 kbit/s 8000 Hz padded
            ("fffb90c4", 417, 21),  # MPEG-1 mono
        ]
        for header, length, offset in cases:
            with self.subTest(header=header):
                self.assertTrue(model.is_mpeg_header(*bytes.fromhex(header)))
                info = frame(header)
                self.assertEqual(model.frame_length(info), length)
                self.assertEqual(model.vbr_header_offset(info), offset)

    def test_rejected_headers(self):
        for header in ("fffb0064", "fffbf064", "fffb9c64", "ffeb9064", "fff99064", "fffb9066",
                       "fedb9064", "ffdb9064"):
            with self.subTest(header=header):
                self.assertFalse(model.is_mpeg_header(*bytes.fromhex(header)))


class FirstFrame(unittest.TestCase):
    def buffer(self, positions, size=model.BLOCK):
        buf = bytearray(size)
        for p in positions:
            buf[p:p + 4] = bytes.fromhex("fffb9064")
        return buf

    def test_candidate_window(self):
        for p, found in ((0, True), (1729, True), (1730, False)):
            with self.subTest(p=p):
                info, _ = model.find_first_frame(self.buffer([p, p + 417]), model.VBRData())
                self.assertEqual(info.Confirmed, found)
                if found:
                    self.assertEqual(info.FramePos, p)

    def test_successor_must_lie_wholly_inside(self):
        # 1729-byte frames: from 1725 the successor fills the last four bytes; from 1726 it
        # would begin in the last three.
        for p, found in ((1725, True), (1726, False)):
            with self.subTest(p=p):
                buf = bytearray(model.BLOCK)
                buf[p:p + 4] = bytes.fromhex("fffdea04")
                buf[p + 1729:p + 1733] = bytes.fromhex("fffdea04")
                del buf[model.BLOCK:]
                info, _ = model.find_first_frame(buf, model.VBRData())
                self.assertEqual(info.Confirmed, found)

    def test_xing_fields_and_ninth_byte(self):
        for ninth, text in ((b"r", b"LAME3.99r"), (b".", b"LAME3.99"), (b"\0", b"LAME3.99"),
                            (b"Z", b"LAME3.99Z"), (b"7", b"LAME3.99" + b"7")):
            with self.subTest(ninth=ninth):
                buf = self.buffer([0, 417])
                buf[36:36 + 129] = corpus.xing(-5, 417, b"LAME3.99" + ninth)
                _, vbr = model.find_first_frame(buf, model.VBRData())
                self.assertEqual((vbr.Present, vbr.FrameCount, vbr.ByteCount, vbr.Quality),
                                 (True, -5, 417, 57))
                self.assertEqual(vbr.EncoderText, text)

    def test_vbri_only_at_the_offset(self):
        buf = self.buffer([0, 417])
        buf[36:54] = corpus.vbri(100, 41700)
        _, vbr = model.find_first_frame(buf, model.VBRData())
        self.assertEqual((vbr.HeaderID, vbr.FrameCount, vbr.ByteCount), (b"VBRI", 100, 41700))
        mono = bytearray(buf)
        mono[3] = mono[420] = 0xC4
        _, vbr = model.find_first_frame(mono, model.VBRData())
        self.assertFalse(vbr.Present)


class Signature(unittest.TestCase):
    def scan(self, tail: bytes, reach: int) -> bytes:
        buf = bytearray(model.BLOCK)
        buf[len(buf) - len(tail):] = tail
        return model.scan_signature(buf, reach)

    def test_cases(self):
        cases = [
            (b"LAME3.96", 0, b"LAME3.96"),
            (b"LAME3.96UUUU", 4, b"LAME3.96"),
            (b"LAME3.96UUUU", 3, b""),
            (b"LAMEUUUU" + bytes(8), 5000, b""),
            (b"LAME3.9U" + bytes(8), 5000, b""),
            (b"LAME3.9\0" + bytes(8), 5000, b""),
            (b"LAME3.97 (beta 2, r)\0" + bytes(8), 5000, b"LAME3.97 (beta 2, r)"),
            (b"LAME3.97-x" + bytes(8), 5000, b"LAME3.97"),
            (b"LAME3.9-x" + bytes(8), 5000, b""),
            (b"lame3.96" + bytes(8), 5000, b""),
            (b"LAME3.96" + bytes(4) + b"GOGO" + bytes(8), 5000, b"GOGO"),
            (b"GOGO" + bytes(4) + b"LAME3.96" + bytes(8), 5000, b"LAME3.96"),
            (b"LAME3.9", 5000, b""),
        ]
        for tail, reach, expected in cases:
            with self.subTest(tail=tail, reach=reach):
                self.assertEqual(self.scan(tail, reach), expected)

    def test_whole_buffer_at_most(self):
        buf = bytearray(model.BLOCK)
        buf[0:9] = b"LAME3.96\0"
        self.assertEqual(model.scan_signature(buf, 60000), b"LAME3.96")
        self.assertEqual(model.scan_signature(buf, model.BLOCK - 9), b"")


class IntegerRule(unittest.TestCase):
    def test_cases(self):
        cases = [(b"000123", 123), (b"+00012", 12), (b"-00012", -12), (b"  0012", 12),
                 (b"$0001F", 31), (b"0x001F", 31), (b"0X001f", 31), (b"x0001F", 31),
                 (b"-$0001", -1), (b" +0030", 30), (b"12\0abc", 12), (b"0012  ", None),
                 (b"+ 0012", None), (b"\t00012", None), (b"$", None), (b"0x", None),
                 (b"00x01E", None), (b"", None), (b"\0\0\0\0\0\0", None), (b"-", None),
                 (b"1A", None)]
        for text, value in cases:
            with self.subTest(text=text):
                self.assertEqual(model.parse_integer(text), value)


class Tags(TempFiles):
    def sizes(self, data: bytes):
        path = self.file(data)
        fd = os.open(path, os.O_RDONLY)
        try:
            return (model.id3v2_size(fd, len(data)), model.id3v1_tags(fd, len(data))[:2],
                    model.ape_tag(fd, len(data)))
        finally:
            os.close(fd)

    def test_id3v2_size(self):
        body = bytes(400)
        cases = [(b"ID3\x03\0\0\0\0\x01\x80", body, 266),
                 (b"ID3\x03\0\x10\0\0\x01\x80", body, 276),
                 (b"ID3\x05\0\0\0\0\x01\x80", body, 266),
                 (b"ID3\x03\0\0\0\0\0\0", b"", 10),
                 (b"ID3\x03\0\0\0\0\x03\x10", bytes(400), 410),  # equal to the file
                 (b"ID3\x03\0\0\0\0\x03\x11", bytes(400), 0),    # one byte more
                 (b"ID4\x03\0\0\0\0\x01\x80", body, 0)]
        for header, rest, size in cases:
            with self.subTest(header=header):
                self.assertEqual(self.sizes(header + rest)[0], (True, size))
        self.assertEqual(self.sizes(b"ID3\x03\0\0\0\0\0")[0], (False, 0))

    def test_id3v1_and_lyrics3(self):
        tag = corpus.id3v1_tag()
        lyrics = corpus.lyrics3(b"000123", 123)
        cases = [(bytes(1000), (False, 0)),
                 (tag, (True, 128)),
                 (b"TAG" + bytes(97), (False, 0)),
                 (bytes(1000) + lyrics + tag, (True, 266)),
                 (bytes(1000) + lyrics, (False, 138)),
                 (bytes(1000) + corpus.lyrics3(b"000123", 123, b"LYRICSBEGIX") + tag,
                  (True, 128)),
                 (bytes(1000) + corpus.lyrics3(b"000000", 123) + tag, (True, 128)),
                 (corpus.lyrics3(b"000200", 123) + tag, (True, 128))]  # before the start
        for data, expected in cases:
            with self.subTest(size=len(data)):
                self.assertEqual(self.sizes(data)[1], expected)

    def test_ape_footer_place(self):
        tag = corpus.id3v1_tag()
        footer = corpus.ape_tag(32, items=0)
        cases = [(bytes(32), (False, False, 0)),
                 (bytes(1) + tag, (False, False, 0)),
                 (bytes(32) + tag, (False, False, 0)),
                 (bytes(1) + footer + tag, (True, True, 32)),
                 (tag[:96] + footer, (True, True, 32)),        # 128 bytes: no TAG test
                 (bytes(100) + corpus.ape_tag(-7) + tag, (True, True, -7)),
                 (bytes(100) + footer + corpus.lyrics3(b"000030", 30) + tag, (True, False, 0))]
        for data, expected in cases:
            with self.subTest(size=len(data)):
                self.assertEqual(self.sizes(data)[2], expected)


class Analyser(TempFiles):
    def stream(self, header: bytes, count: int) -> bytearray:
        out = bytearray()
        for _ in range(count):
            out += header + bytes(model.frame_length(frame(header.hex())) - 4)
        return out

    def test_short_files_and_entries_that_are_no_files(self):
        self.assertEqual(self.verdict(b"ID3\x03\0\0\0\0\0"), "not LAME")
        self.assertEqual(self.verdict(b""), "not LAME")
        self.assertEqual(model.verdict(os.path.join(self.dir.name, "none.mp3")),
                         "could not read file")
        self.assertEqual(model.verdict(self.dir.name), "could not read file")
        fifo = os.path.join(self.dir.name, "f.mp3")
        os.mkfifo(fifo)
        self.assertEqual(model.verdict(fifo), "could not read file")

    def test_frame_after_garbage(self):
        data = bytes(5000) + self.stream(bytes.fromhex("fffb9064"), 10)
        a = model.analyse(self.file(data))
        self.assertEqual((a.FirstFrame.Confirmed, a.AudioStart), (True, 5000))

    def test_bit_rate_rounding(self):
        a = model.Analysis()
        a.FirstFrame = frame("fffb9064")
        a.FirstFrame.Confirmed = True
        a.VBRHeader.Present = True
        for frames, byte_count, header, rate in ((10, 4170, "fffb9064", 128),
                                                  (2, 759, "fffb9464", 126),
                                                  (2, 765, "fffb9464", 128),
                                                  (1, -292950, "fffb9864", 436)):
            with self.subTest(byte_count=byte_count):
                a.FirstFrame = frame(header)
                a.VBRHeader.FrameCount, a.VBRHeader.ByteCount = frames, byte_count
                self.assertEqual(a.bit_rate(), rate)

    def test_constant_rate_duration_limit(self):
        header = bytes.fromhex("fffb9064")
        for extra, valid in ((1600 - 3 * 417, True), (1599 - 3 * 417, False)):
            with self.subTest(extra=extra):
                data = self.stream(header, 3) + bytes(extra)
                data[-8:] = b"LAME3.96"
                self.assertEqual(self.verdict(bytes(data)),
                                 "LAME 3.96" if valid else "not LAME")

    def test_encoder_names(self):
        header = bytes.fromhex("fffb9064")
        lame_xing = self.stream(header, 40)
        lame_xing[36:36 + 129] = corpus.xing(40, 40 * 417, b"LAME3.99r")
        zero_xing = self.stream(header, 40)
        zero_xing[36:36 + 129] = corpus.xing(40, 40 * 417, bytes(9))
        crc = self.stream(bytes.fromhex("fffa9064"), 40)
        for i in range(40):
            crc[417 * i + 4] = 1  # not all zero after the header
        spaced = self.stream(header, 40)
        spaced[-20:-8] = b"LAME 3.96   "
        for data, expected in ((lame_xing, "LAME 3.99r"), (zero_xing, "not LAME"),
                               (crc, "LAME version not known"), (spaced, "LAME  3.96   ")):
            with self.subTest(expected=expected):
                self.assertEqual(self.verdict(bytes(data)), expected)

    def test_tail_block_place(self):
        header = bytes.fromhex("fffb9064")
        audio = self.stream(header, 40)
        audio[-8:] = b"LAME3.96"
        tag = corpus.id3v1_tag()
        lyrics = corpus.lyrics3(b"000030", 30)
        cases = [(audio + tag, "LAME 3.96"),
                 (audio + corpus.ape_tag(None) + tag, "LAME 3.96"),
                 # The tail block takes in the Lyrics3 tag, whose bytes are all accepted.
                 (audio + lyrics + tag, "LAME 3.96" + lyrics.decode("ascii")),
                 (audio + bytes(3000) + corpus.ape_tag(3032, items=0), "LAME 3.96"),
                 (audio + corpus.ape_tag(-3458), "not LAME"),
                 (audio[:3000], "not LAME")]
        for data, expected in cases:
            with self.subTest(size=len(data)):
                self.assertEqual(self.verdict(bytes(data)), expected)

    def test_negative_tail_continues_after_the_frame_block(self):
        header = bytes.fromhex("fffb9064")
        audio = self.stream(header, 40)
        audio[2 * model.BLOCK - 13:2 * model.BLOCK - 5] = b"LAME3.96"
        self.assertEqual(self.verdict(bytes(audio) + corpus.ape_tag(0x7FFFFFFF)), "LAME 3.96")
        self.assertEqual(self.verdict(bytes(audio) + corpus.ape_tag(len(audio) + 1)),
                         "LAME 3.96")
        self.assertEqual(self.verdict(bytes(audio) + corpus.ape_tag(-2**31)), "not LAME")

    def test_short_blocks_and_large_counts(self):
        self.assertEqual(self.verdict(corpus.short_block_stale_bytes()), "not LAME")
        self.assertEqual(self.verdict(corpus.short_block_offset()), "not LAME")
        self.assertEqual(self.verdict(corpus.huge_frame_count()), "LAME 3.99r")


class Widening(unittest.TestCase):
    def test_windows_1252(self):
        self.assertEqual(model.widen(b"LAME \x80\x81\x8d\x8f\x90\x9d\x9f\xe9\0"),
                         "LAME \u20ac\x81\x8d\x8f\x90\x9d\u0178\u00e9\0")


class OutputForm(unittest.TestCase):
    def test_posix_redirected_lines(self):
        for text, want in (("", b"\n"), ("LAME 3.100", b"LAME 3.100\n"),
                           ("caf\xe9", b"caf\xc3\xa9\n"),
                           ("a\udce9\udc80\udcff", b"a\xe9\x80\xff\n"),
                           ("\udc7f\ud800\udfff", "\ufffd\ufffd\ufffd\n".encode()),
                           ("\r\x01\u2028", b"\r\x01\xe2\x80\xa8\n")):
            self.assertEqual(model.output_line(text), want, ascii(text))


class JsonForm(unittest.TestCase):
    def test_strings_as_json_stringify_writes_them(self):
        import json
        for text, want in (('a"b\\c', '"a\\"b\\\\c"'), ("\b\t\n\f\r", '"\\b\\t\\n\\f\\r"'),
                           ("\x01\x1f\x7f", '"\\u0001\\u001f\x7f"'),
                           ("caf\udce9\ud800", '"caf\\udce9\\ud800"'), ("\u00e9\u2028", '"\u00e9\u2028"')):
            self.assertEqual(model.json_string(text), want, ascii(text))
            self.assertEqual(json.loads(want), text)

    def test_record_keys_and_version(self):
        self.assertEqual(model.json_record("/a.mp3", "LAME 3.100"),
                         b'{"path":"/a.mp3","verdict":"LAME 3.100","version":"3.100"}\n')
        self.assertEqual(model.json_record("/a.mp3", "LAME version not known"),
                         b'{"path":"/a.mp3","verdict":"LAME version not known","version":null}\n')
        self.assertEqual(model.json_record("/a.mp3", "could not read file", "Permission denied"),
                         b'{"path":"/a.mp3","verdict":"could not read file","version":null,'
                         b'"reason":"Permission denied"}\n')


class CommandLine(unittest.TestCase):
    def test_expand(self):
        for name, want in (("a", "/w/a"), ("/x//y/", "/x/y/"), ("../..", "/"), ("./b/../c", "/w/c")):
            self.assertEqual(model.expand(name, "/w"), want)

    def test_options_and_outcomes(self):
        with tempfile.TemporaryDirectory() as d:
            for name in ("a.mp3", "B.MP3", "c.jpg"):
                open(os.path.join(d, name), "wb").close()
            cases = (
                ([], ("lines", model.USAGE, [], 0)),
                (["--json"], ("json", model.USAGE, [], 2)),
                (["--json", "c.jpg", "x.wav"], ("json", model.NOT_MP3, [], 2)),
                (["--json", "none*.mp3"], ("json", model.NO_MATCH, [], 1)),
                (["B.MP3"], ("lines", model.NOT_MP3, [], 0)),
                (["c.jpg", "B.MP3"], ("lines", [], [d + "/B.MP3"], 0)),
                (["--json", "--json", "a.mp3"], ("json", [], [d + "/a.mp3"], 0)),
                (["--version", "x"], ("version", [], [], 0)),
            )
            for args, want in cases:
                self.assertEqual(model.run_command(args, d), want, args)


if __name__ == "__main__":
    unittest.main()
