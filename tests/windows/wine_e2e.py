#!/usr/bin/env python3
"""End-to-end tests of the Windows executables under Wine.

    wine_e2e.py --build build-windows --posix build-win-ref/padprobe --data tests/data [-v]

Expects WINEPREFIX to name a ready prefix with a wineserver kept up (.ci/windows does both), and
LC_ALL or LANG to name a UTF-8 locale, without which Wine mangles non-ASCII names. Output is
always redirected to a file (or a pipe, or a pty where that is the point) and compared as bytes.
Listing order is never compared: Wine sorts, Windows and POSIX do not.
"""

import argparse
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree
from pathlib import Path

WINE = os.environ.get("WINE", "wine")
TIMEOUT = 60

# Set from the command line in main().
BUILD = Path()
POSIX_EXE = Path()
DATA = Path()
COPYRIGHT = ""
RELEASE = ""

USAGE = ["Usage: Padprobe [--recursive] <filename|folder>",
         "       Wildcards are supported in the filename"]
HELP = USAGE + ["", "Notes:"]
NOT_MP3 = ["Padprobe.exe operates on .mp3 files only", ""] + USAGE
NOTHING = USAGE + ["", "No matching .mp3 files found"]


def banner():
    return ["Padprobe - Reads the version number from the padding of a LAME mp3 file",
            COPYRIGHT,
            RELEASE,
            ""]


def utf16_lines(lines):
    return "".join(line + "\r\n" for line in lines).encode("utf-16-le")


def windows_path(path):
    """The name Wine gives a Linux path: the Linux root is drive Z:."""
    return "Z:" + os.path.realpath(path).replace("/", "\\")


def padprobe():
    return BUILD / "Padprobe.exe"


def run(exe, args, cwd, stdout=None):
    """Runs exe (a Windows one under Wine) with its output in a file; gives (exit code, bytes)."""
    command = ([WINE, str(exe)] if str(exe).endswith(".exe") else [str(exe)]) + list(args)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            code = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL,
                                  stdout=stdout if stdout is not None else out, stderr=err,
                                  timeout=TIMEOUT).returncode
        except subprocess.TimeoutExpired:
            raise AssertionError(f"timed out: {command}")
        out.seek(0)
        err.seek(0)
        data, errors = out.read(), err.read()
    if errors:
        sys.stderr.write(f"stderr of {command}:\n{errors.decode(errors='replace')}\n")
    return code, data


def file_lines(output, posix=False):
    """The (path, verdict) pairs after the banner, each followed by its blank line; the POSIX
    build writes UTF-8 lines ending in LF, the Windows build UTF-16LE lines ending in CR LF."""
    text = output.decode("utf-8", errors="surrogateescape") if posix else output.decode("utf-16-le")
    end = "\n" if posix else "\r\n"
    assert text.endswith(end), repr(text[-40:])
    lines = text[:-len(end)].split(end)[4:]
    pairs = []
    for i in range(0, len(lines), 3):
        group = lines[i:i + 3]
        assert len(group) == 3 and group[2] == "", f"not path, verdict, blank: {group}"
        pairs.append((group[0], group[1]))
    return pairs


def verdicts_by_relative_path(output, root, separator):
    """Maps each file's path below root, written with "/", to its verdict."""
    prefix = root.rstrip(separator) + separator
    result = {}
    for path, verdict in file_lines(output, posix=separator == "/"):
        assert path.startswith(prefix), f"{path} is not below {prefix}"
        result[path[len(prefix):].replace(separator, "/")] = verdict
    return result


def posix_verdicts(target, recursive=False):
    args = (["--recursive"] if recursive else []) + [str(target)]
    code, output = run(POSIX_EXE, args, cwd=DATA)
    assert code == 0
    return verdicts_by_relative_path(output, os.path.realpath(target), "/")


def xattrs_work(folder):
    probe = Path(folder) / "probe"
    probe.touch()
    try:
        os.setxattr(probe, "user.DOSATTRIB", b"0x2")
        return True
    except OSError:
        return False
    finally:
        probe.unlink()


class TempFolder(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="padprobe-wine-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def fixture(self, name):
        path = DATA / "e2e" / name
        if not path.exists():
            self.skipTest(f"{path} missing")
        return path


class Driver(TempFolder):
    def test_argument_outcomes_are_exact(self):
        table = [
            ("no arguments", [], USAGE),
            ("help", ["help"], HELP),
            ("-help", ["-help"], HELP),
            ("--help", ["--help"], HELP),
            ("?", ["?"], HELP),
            ("-?", ["-?"], HELP),
            ("/?", ["/?"], HELP),
            ("/? with more arguments", ["/?", "a", "b"], HELP),
            ("-h", ["-h"], HELP),
            ("-h after an option", ["--recursive", "-h"], NOT_MP3),
            ("help word in other case", ["HELP"], NOT_MP3),
            ("--recursive alone", ["--recursive"], USAGE),
            ("--recursive second", ["x.mp3", "--recursive"], USAGE),
            ("two targets", ["a.mp3", "b.mp3"], USAGE),
            ("other extension", ["song.wav"], NOT_MP3),
            ("extension in other case", ["song.MP3"], NOT_MP3),
            ("empty arguments do not count", ["", "/?", ""], HELP),
            ("nothing matched", ["*.mp3"], NOTHING),
            ("missing folder", ["missing\\*.mp3"], NOTHING),
        ]
        for name, args, expected in table:
            with self.subTest(name):
                code, output = run(padprobe(), args, cwd=self.dir)
                self.assertEqual(code, 0)
                self.assertEqual(output, utf16_lines(banner() + expected))

    def test_version_and_the_json_form(self):
        code, output = run(padprobe(), ["--version"], cwd=self.dir)
        self.assertEqual((code, output), (0, utf16_lines(banner()[:3])))
        shutil.copy(DATA / "e2e" / "lame_cbr128_js_44k.mp3", self.dir / "a.mp3")
        path = windows_path(self.dir) + "\\a.mp3"
        record = ('{"path":"' + path.replace("\\", "\\\\")
                  + '","verdict":"LAME 3.100","version":"3.100"}')
        # The JSON line is written as every line is here; the messages go to standard error.
        table = [
            ("a file", ["--json", "a.mp3"], 0, utf16_lines([record])),
            ("options in any order", ["--recursive", "--json", "a.mp3"], 0,
             utf16_lines([record])),
            ("no target", ["--json"], 2, b""),
            ("not .mp3", ["--json", "a.wav"], 2, b""),
            ("nothing matched", ["--json", "none*.mp3"], 1, b""),
        ]
        for name, args, status, expected in table:
            with self.subTest(name):
                self.assertEqual(run(padprobe(), args, cwd=self.dir), (status, expected))

    def test_redirected_output_is_raw_utf16le_without_byte_order_mark(self):
        _, output = run(padprobe(), ["/?"], cwd=self.dir)
        self.assertEqual(output[:2], b"P\0")
        self.assertEqual(output[-16:], b"N\0o\0t\0e\0s\0:\0\r\0\n\0")
        # The blank line after the banner is exactly CR LF.
        self.assertIn((RELEASE + "\r\n\r\nU").encode("utf-16-le"), output)

    def test_pipe_gets_the_bytes_a_file_gets(self):
        _, to_file = run(padprobe(), ["/?"], cwd=self.dir)
        piped = subprocess.run([WINE, str(padprobe()), "/?"], cwd=self.dir,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=TIMEOUT).stdout
        self.assertEqual(piped, to_file)

    def test_executable_without_resource_prints_only_the_error(self):
        code, output = run(BUILD / "Padprobe_noversion.exe", ["/?"], cwd=self.dir)
        self.assertEqual(code, 0)
        self.assertEqual(output, utf16_lines(["ERROR: File contains no version information"]))

    def test_banner_from_a_non_ascii_folder(self):
        # Argument 0 and the version resource are read through wide names.
        folder = self.dir / "Prüfung 日本"
        folder.mkdir()
        shutil.copy(padprobe(), folder / "Padprobe.exe")
        _, output = run(folder / "Padprobe.exe", ["/?"], cwd=self.dir)
        self.assertEqual(output, utf16_lines(banner() + HELP))

    def test_version_values_pass_through_the_ansi_code_page(self):
        # The values are narrowed into the ANSI code page and widened back for printing. Under
        # Wine with a UTF-8 locale that is Windows-1252: "©" survives, "Ω" is not in it and
        # becomes the default character, not a look-alike. The copy's copyright is rewritten
        # in place, at its own length, so the resource stays well formed.
        self.assertGreaterEqual(len(COPYRIGHT), 3)
        old = COPYRIGHT.encode("utf-16-le")
        new = ("©Ω" + COPYRIGHT[2:]).encode("utf-16-le")
        image = padprobe().read_bytes()
        self.assertEqual(image.count(old), 1)
        patched = self.dir / "Padprobe.exe"
        patched.write_bytes(image.replace(old, new))
        _, output = run(patched, ["/?"], cwd=self.dir)
        self.assertEqual(output.decode("utf-16-le").split("\r\n")[1], "©?" + COPYRIGHT[2:])

    def test_console_gets_text_with_control_characters_replaced(self):
        # Wine turns console output into UTF-8 on a pty and adds its own escapes, so only the
        # text is checked.
        (self.dir / "del\x7fname.mp3").touch()
        leader, follower = pty.openpty()
        process = subprocess.Popen([WINE, str(padprobe()), "*.mp3"], cwd=self.dir,
                                   stdin=follower, stdout=follower, stderr=subprocess.DEVNULL)
        os.close(follower)
        output = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        os.close(leader)
        self.assertEqual(process.wait(timeout=TIMEOUT), 0)
        self.assertNotIn(b"\0", output)
        text = output.decode("utf-8")
        self.assertIn(RELEASE, text)
        self.assertIn("del\ufffdname.mp3", text)
        self.assertNotIn("\x7f", text)


class Search(TempFolder):
    def test_non_ascii_names_round_trip(self):
        lame = self.fixture("lame_cbr128_js_44k.mp3")
        expected_verdict = posix_verdicts(lame.parent)[lame.name]
        names = ["café.mp3", "日本語.mp3", "🎵 song.mp3", "Ünïcödé/naïve.mp3"]
        for name in names:
            (self.dir / name).parent.mkdir(exist_ok=True)
            shutil.copy(lame, self.dir / name)
        with self.subTest("walked"):
            _, output = run(padprobe(), ["--recursive", windows_path(self.dir)], cwd=self.dir)
            self.assertEqual(verdicts_by_relative_path(output, windows_path(self.dir), "\\"),
                             {name: expected_verdict for name in names})
        with self.subTest("given as the target"):
            _, output = run(padprobe(), ["Ünïcödé\\naïve.mp3"], cwd=self.dir)
            self.assertEqual(file_lines(output),
                             [(windows_path(self.dir / "Ünïcödé/naïve.mp3"), expected_verdict)])

    def test_pattern_matching_ignores_case(self):
        for name in ["A.MP3", "b.Mp3", "c.mp3", "note.txt", "d.mp3.txt"]:
            (self.dir / name).touch()
        _, output = run(padprobe(), ["*.mp3"], cwd=self.dir)
        self.assertEqual(sorted(verdicts_by_relative_path(output, windows_path(self.dir), "\\")),
                         ["A.MP3", "b.Mp3", "c.mp3"])

    def test_every_form_of_a_folder_target_gives_the_same_files(self):
        folder = self.dir / "music"
        folder.mkdir()
        for name in ["one.mp3", "two.MP3", "three.wav"]:
            (folder / name).touch()
        targets = [
            ("folder", [windows_path(folder)]),
            ("folder with delimiter", [windows_path(folder) + "\\"]),
            ("name part *", [windows_path(folder) + "\\*"]),
            ("extension .*", [windows_path(folder) + "\\*.*"]),
            ("relative with ..", ["music\\..\\music\\*.mp3"]),
            ("forward slashes", ["./music/"]),
        ]
        expected = {"one.mp3": "not LAME", "two.MP3": "not LAME"}
        for name, args in targets:
            with self.subTest(name):
                _, output = run(padprobe(), args, cwd=self.dir)
                self.assertEqual(verdicts_by_relative_path(output, windows_path(folder), "\\"),
                                 expected)

    def test_attributes_decide_what_is_processed_and_entered(self):
        if not xattrs_work(self.dir):
            self.skipTest("no user xattrs here, so no DOS attributes")
        for name in ["plain.mp3", "hidden.mp3", "system.mp3", ".dotfile.mp3",
                     "folder.mp3/inside.mp3", "hidden_dir/inside.mp3", "system_dir/inside.mp3"]:
            (self.dir / name).parent.mkdir(exist_ok=True)
            (self.dir / name).touch()
        for name, bits in [("hidden.mp3", b"0x2"), ("system.mp3", b"0x4"),
                           ("hidden_dir", b"0x2"), ("system_dir", b"0x4")]:
            os.setxattr(self.dir / name, "user.DOSATTRIB", bits)
        table = [
            ("files only", [], {"plain.mp3", "hidden.mp3", "system.mp3", ".dotfile.mp3"}),
            ("recursive", ["--recursive"],
             {"plain.mp3", "hidden.mp3", "system.mp3", ".dotfile.mp3", "folder.mp3/inside.mp3"}),
        ]
        for name, flags, expected in table:
            with self.subTest(name):
                _, output = run(padprobe(), flags + [windows_path(self.dir)], cwd=self.dir)
                self.assertEqual(set(verdicts_by_relative_path(output, windows_path(self.dir),
                                                               "\\")), expected)

    def test_files_of_a_folder_come_before_its_sub_folders(self):
        for name in ["a/1.mp3", "a/2.mp3", "a/b/3.mp3", "a/b/c/4.mp3", "a/d/5.mp3", "a/z.mp3"]:
            (self.dir / name).parent.mkdir(parents=True, exist_ok=True)
            (self.dir / name).touch()
        _, output = run(padprobe(), ["--recursive", "a"], cwd=self.dir)
        paths = list(verdicts_by_relative_path(output, windows_path(self.dir / "a"), "\\"))
        self.assertEqual(sorted(paths), ["1.mp3", "2.mp3", "b/3.mp3", "b/c/4.mp3", "d/5.mp3",
                                         "z.mp3"])
        self.assertEqual(set(paths[:3]), {"1.mp3", "2.mp3", "z.mp3"})
        # Depth first: each sub-folder is finished before the next begins.
        b_tree = [i for i, p in enumerate(paths) if p.startswith("b/")]
        self.assertEqual(b_tree, list(range(b_tree[0], b_tree[0] + 2)))

    def test_folder_link_back_into_the_walk_is_not_entered(self):
        (self.dir / "sub").mkdir()
        (self.dir / "top.mp3").touch()
        (self.dir / "sub" / "inner.mp3").touch()
        os.symlink("..", self.dir / "sub" / "loop")
        _, output = run(padprobe(), ["--recursive", "."], cwd=self.dir)
        self.assertEqual(set(verdicts_by_relative_path(output, windows_path(self.dir), "\\")),
                         {"top.mp3", "sub/inner.mp3"})


class Files(TempFolder):
    def hold(self, name, how):
        """Starts HoldFile on name in the temp folder; gives a function that lets it go."""
        signals = Path(tempfile.mkdtemp(dir=self.dir))
        holder = subprocess.Popen([WINE, str(BUILD / "HoldFile.exe"), name, how,
                                   str(signals / "ready"), str(signals / "release")],
                                  cwd=self.dir, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def release():
            (signals / "release").touch()
            holder.wait(timeout=TIMEOUT)
            return holder.returncode

        self.addCleanup(release)
        deadline = time.monotonic() + TIMEOUT
        while not (signals / "ready").exists():
            self.assertIsNone(holder.poll(), f"HoldFile could not open {name} for {how}")
            self.assertLess(time.monotonic(), deadline, "HoldFile never got ready")
            time.sleep(0.02)
        return release

    def test_file_held_open_by_another_process(self):
        # Every open is for reading and lets others read, but not write: a writer, however it
        # shares, keeps the file from being read; another reader does not.
        lame = self.fixture("lame_cbr128_js_44k.mp3")
        readable = posix_verdicts(lame.parent)[lame.name]
        table = [("writer sharing nothing", "write", "could not read file"),
                 ("writer sharing reads and writes", "write-shared", "could not read file"),
                 ("reader sharing reads", "read", readable)]
        for name, how, expected in table:
            with self.subTest(name):
                shutil.copy(lame, self.dir / "held.mp3")
                shutil.copy(lame, self.dir / "free.mp3")
                release = self.hold("held.mp3", how)
                _, output = run(padprobe(), ["*.mp3"], cwd=self.dir)
                self.assertEqual(release(), 0)
                self.assertEqual(verdicts_by_relative_path(output, windows_path(self.dir), "\\"),
                                 {"held.mp3": expected, "free.mp3": readable})
                # Once let go, the file reads again.
                _, output = run(padprobe(), ["held.mp3"], cwd=self.dir)
                self.assertEqual(file_lines(output), [(windows_path(self.dir / "held.mp3"),
                                                       readable)])

    def test_pipes_and_devices_are_not_read(self):
        os.mkfifo(self.dir / "fifo.mp3")
        os.symlink("/dev/zero", self.dir / "zero.mp3")
        _, output = run(padprobe(), ["*.mp3"], cwd=self.dir)
        self.assertEqual(verdicts_by_relative_path(output, windows_path(self.dir), "\\"),
                         {"fifo.mp3": "could not read file", "zero.mp3": "could not read file"})

    def test_fixture_verdicts_match_the_posix_build(self):
        # The analysis is shared; this checks the Windows file, search and text layers carry
        # every fixture to the same verdict.
        if not any(DATA.rglob("*.mp3")):
            self.skipTest(f"no fixtures under {DATA}")
        table = [("e2e folder", DATA / "e2e", False), ("whole tree", DATA, True)]
        for name, target, recursive in table:
            if not target.is_dir():
                continue
            with self.subTest(name):
                args = (["--recursive"] if recursive else []) + [windows_path(target)]
                _, output = run(padprobe(), args, cwd=self.dir)
                windows = verdicts_by_relative_path(output, windows_path(target), "\\")
                self.assertTrue(windows)
                self.assertEqual(windows, posix_verdicts(target, recursive))


class LongPaths(TempFolder):
    """Names go to the system in the extended-length form, which Windows needs past MAX_PATH
    (260 units with the terminator), and are printed in the plain form. Wine takes long plain
    names too, so this shows that the converted names reach the same files at every length and
    that the printed paths do not change."""

    FIXTURES = ["lame_cbr128_js_44k.mp3", "ffmpeg_libshine_64k.mp3", "lame_vbr_v2_44k.mp3",
                "twolame_l2_128k.mp3"]

    def setUp(self):
        super().setUp()
        self.verdicts = posix_verdicts(DATA / "e2e")
        self.files = {}  # printed path -> verdict

    def put(self, folder, name, fixture):
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy(self.fixture(fixture), folder / name)
        self.files[windows_path(folder) + "\\" + name] = self.verdicts[fixture]

    def name_for_length(self, folder, length, fixture):
        """A file name that makes the printed path exactly length units long."""
        pad = length - len(windows_path(folder) + "\\") - len(".mp3")
        self.assertGreater(pad, 0)
        self.put(folder, ("t" * pad) + ".mp3", fixture)

    def test_deep_tree_is_walked_with_every_path_printed_plain(self):
        # Artist, album, disc and track folders of 100 characters each, as deep music libraries
        # have them, with files near the top, on both sides of the limit, and past 1,000.
        root = self.dir / "library"
        step = lambda i: f"{i:02d} " + ("Long Folder Name " * 6)[:97]
        folders = [root]
        while len(windows_path(folders[-1])) < 1100:
            folders.append(folders[-1] / step(len(folders)))
        for i, folder in enumerate(folders):
            self.put(folder, f"track {i:02d}.mp3", self.FIXTURES[i % len(self.FIXTURES)])
        limit_folder = next(f for f in folders if len(windows_path(f)) > 150)
        for i, length in enumerate([259, 260, 261]):
            self.name_for_length(limit_folder, length, self.FIXTURES[i])
        lengths = sorted(len(path) for path in self.files)
        self.assertLess(lengths[0], 260)
        self.assertGreater(lengths[-1], 1000)

        deepest = windows_path(folders[-1]) + "\\"
        in_deepest = {p: v for p, v in self.files.items()
                      if p.startswith(deepest) and "\\" not in p[len(deepest):]}
        last = f"track {len(folders) - 1:02d}.mp3"
        relative = os.path.relpath(folders[-1], self.dir).replace(os.sep, "/") + "/" + last
        targets = [
            ("walked from the top", ["--recursive", windows_path(root)], self.files),
            ("deepest folder as the target", [deepest], in_deepest),
            ("deepest file, relative with forward slashes", [relative],
             {deepest + last: self.files[deepest + last]}),
        ]
        for name, args, expected in targets:
            with self.subTest(name):
                _, output = run(padprobe(), args, cwd=self.dir)
                self.assertEqual(sorted(file_lines(output)), sorted(expected.items()))


def resource(image, type_id, name_id):
    """The data of a resource of a PE32+ image, for each language it has."""
    u16 = lambda at: int.from_bytes(image[at:at + 2], "little")
    u32 = lambda at: int.from_bytes(image[at:at + 4], "little")
    header = u32(0x3C)
    assert image[header:header + 4] == b"PE\0\0"
    sections, optional_size = u16(header + 6), u16(header + 20)
    optional = header + 24
    assert u16(optional) == 0x20B, "not PE32+"
    resources_rva = u32(optional + 112 + 2 * 8)
    if resources_rva == 0:
        return []
    table = [(u32(at + 12), u32(at + 8), u32(at + 20))
             for at in range(optional + optional_size, optional + optional_size + 40 * sections, 40)]

    def offset(rva):
        for address, size, raw in table:
            if address <= rva < address + size:
                return raw + rva - address
        raise AssertionError(f"RVA {rva:#x} in no section")

    base = offset(resources_rva)

    def entries(directory):
        count = u16(base + directory + 12) + u16(base + directory + 14)
        for at in range(base + directory + 16, base + directory + 16 + 8 * count, 8):
            yield u32(at), u32(at + 4)

    def subdirectory(directory, wanted):
        for key, target in entries(directory):
            if key == wanted and target & 0x80000000:
                return target & 0x7FFFFFFF
        return None

    names = subdirectory(0, type_id)
    languages = names is not None and subdirectory(names, name_id)
    if not languages:
        return []
    found = []
    for _, entry in entries(languages):
        start = offset(u32(base + entry))
        found.append(image[start:start + u32(base + entry + 4)])
    return found


class Executable(unittest.TestCase):
    def test_manifest_declares_long_paths_and_supported_systems(self):
        manifests = resource(padprobe().read_bytes(), 24, 1)
        # One manifest: a second, as some toolchains link in, would leave the choice to chance.
        self.assertEqual(len(manifests), 1)
        # Windows refuses to start an executable whose manifest is not well formed.
        root = ElementTree.fromstring(manifests[0])
        long_paths = root.findall(".//{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
                                  "longPathAware")
        self.assertEqual([element.text for element in long_paths], ["true"])
        systems = {element.get("Id") for element in
                   root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
        self.assertIn("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", systems)  # Windows 10 and 11
        # The ANSI code page stays the system's: 8-bit texts are widened through it.
        self.assertFalse([element for element in root.iter() if element.tag.endswith(
            "activeCodePage")])


def cache_value(build, key):
    for line in (build / "CMakeCache.txt").read_text(encoding="utf-8").splitlines():
        if line.startswith(key + ":"):
            return line.split("=", 1)[1]
    raise SystemExit(f"{key} not in {build}/CMakeCache.txt")


def main():
    global BUILD, POSIX_EXE, DATA, COPYRIGHT, RELEASE
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True, help="the Windows build folder")
    parser.add_argument("--posix", type=Path, required=True, help="the POSIX padprobe")
    parser.add_argument("--data", type=Path, required=True, help="tests/data")
    options, rest = parser.parse_known_args()
    BUILD = options.build.resolve()
    POSIX_EXE = options.posix.resolve()
    DATA = options.data.resolve()
    COPYRIGHT = cache_value(BUILD, "PADPROBE_COPYRIGHT")
    # The banner's release line from the build's version and the date of the source it took.
    RELEASE = (f"Release {cache_value(BUILD, 'CMAKE_PROJECT_VERSION')}, "
               f"compiled {cache_value(BUILD, 'PADPROBE_SOURCE_DATE')}")
    for needed in [padprobe(), BUILD / "Padprobe_noversion.exe", BUILD / "HoldFile.exe",
                   POSIX_EXE]:
        if not needed.exists():
            raise SystemExit(f"{needed} missing")
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
