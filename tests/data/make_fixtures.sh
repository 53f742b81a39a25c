#!/usr/bin/env bash
# Builds the MP3 files for the end-to-end tests under tests/data/e2e/ and copies a few of them
# to samples/. Every input is synthesised with fixed parameters and seeds, so a re-run with the
# same tool versions (lame 3.100, twolame 0.4.0, ffmpeg 5.1, sox 14.4.2, mutagen 1.46) writes
# the same bytes. Other versions may encode differently, which can move the padding text that
# the expected verdicts in e2e/README.md depend on: re-check those after regenerating.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$here/e2e
samples=$(cd "$here/../.." && pwd)/samples
# Debian's python3 carries mutagen; a python3 first on PATH (pyenv and the like) may not.
py=${PYTHON:-/usr/bin/python3}

for tool in lame twolame ffmpeg sox "$py"; do
    command -v "$tool" >/dev/null || { echo "make_fixtures: $tool not found" >&2; exit 1; }
done
"$py" -c 'import mutagen' 2>/dev/null || { echo "make_fixtures: $py lacks mutagen" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav=$work/wav
new=$work/e2e
mkdir -p "$wav" "$new"

# synth NAME RATE CHANNELS SECONDS SYNTH-ARGS... : 16-bit WAV; -R fixes the noise seed, -D drops dither.
synth() {
    local name=$1 rate=$2 channels=$3 seconds=$4
    shift 4
    sox -R -D -n -r "$rate" -c "$channels" -b 16 "$wav/$name.wav" synth "$seconds" "$@"
}

# enc INPUT OUTPUT LAME-OPTIONS...
enc() {
    local in=$1 name=$2
    shift 2
    lame --quiet "$@" "$wav/$in.wav" "$new/$name"
}

ff() {
    local in=$1 name=$2
    shift 2
    ffmpeg -nostdin -hide_banner -loglevel error -y -fflags +bitexact -i "$wav/$in.wav" \
        -map_metadata -1 -flags:a +bitexact "$@" "$new/$name"
}

# Two tones give LAME bits to spare, so its "LAME3.100" fill text turns up from the first frames
# on; tones under pink noise use the bits up, so the text is left mostly at the end of the stream.
synth tone44 44100 2 0.5 sine 440 sine 554 gain -6
synth tone44short 44100 2 0.25 sine 440 sine 554 gain -6
synth mix44 44100 2 0.5 sine 440 sine 554 synth pinknoise mix gain -6
synth mono44 44100 1 0.5 sine 330 synth pinknoise mix gain -6
synth st48 48000 2 0.3 sine 440 sine 554 synth pinknoise mix gain -6
synth st32 32000 2 0.4 sine 440 sine 554 synth pinknoise mix gain -6
synth mono22 22050 1 1.2 sine 330 synth pinknoise mix gain -6
synth st24 24000 2 0.6 sine 330 sine 495 synth pinknoise mix gain -6
synth mono16 16000 1 0.6 sine 330 synth pinknoise mix gain -6
synth mono11 11025 1 2.2 sine 330 synth pinknoise mix gain -6
synth st12 12000 2 0.8 sine 330 sine 495 synth pinknoise mix gain -6
synth st12long 12000 2 1.5 sine 330 sine 495 synth pinknoise mix gain -6
synth mono8 8000 1 1 sine 330 synth pinknoise mix gain -6
synth tiny8 8000 1 0.05 sine 440

# LAME, MPEG-1
enc tone44 lame_cbr128_js_44k.mp3 -b 128
enc mix44 lame_cbr128_stereo_44k.mp3 -b 128 -m s
enc mix44 lame_cbr128_dual_44k.mp3 -b 128 -m d
enc tone44short lame_cbr320_44k.mp3 -b 320
enc mix44 lame_abr96_44k.mp3 --abr 96 --resample 44.1
enc mix44 lame_vbr_v2_44k.mp3 -V 2
enc tone44 lame_vbr_v9.mp3 -V 9
enc mono44 lame_cbr64_mono_44k.mp3 -b 64
enc mono44 lame_vbr_v4_mono_44k.mp3 -V 4
enc st48 lame_cbr192_js_48k.mp3 -b 192
enc st32 lame_cbr96_js_32k.mp3 -b 96 --resample 32

# LAME picks a lower sample rate for low bit rates unless --resample says otherwise, and it
# writes no Info frame when a frame is too short to hold one (-t then changes nothing).

# LAME, MPEG-2 and MPEG-2.5
enc mono22 lame_cbr32_mono_22k.mp3 -b 32
enc st24 lame_cbr48_js_24k.mp3 -b 48 --resample 24
enc mono16 lame_vbr_v6_mono_16k.mp3 -V 6
enc mono11 lame_cbr16_mono_11k.mp3 -b 16
enc st12long lame_cbr24_stereo_12k.mp3 -b 24 -m s --resample 12
enc mono8 lame_cbr8_mono_8k.mp3 -b 8
enc mono8 lame_vbr_v5_mono_8k.mp3 -V 5

# LAME without the Info/Xing frame, without bit reservoir, with CRC
enc mix44 lame_cbr128_noinfo.mp3 -t -b 128
enc mix44 lame_vbr_v2_noxing.mp3 -t -V 2
enc tone44 lame_cbr128_nores.mp3 --nores -b 128
enc tone44 lame_cbr128_crc.mp3 -p -b 128
enc mono8 lame_cbr8_crc_noinfo_8k.mp3 -t -p -b 8
enc st12 lame_cbr24_dual_crc_noinfo_12k.mp3 -t -p -m d -b 24 --resample 12

# ffmpeg: libmp3lame, libshine (another Layer III encoder) and its own Layer II encoder
ff mix44 ffmpeg_libmp3lame_cbr128.mp3 -c:a libmp3lame -b:a 128k -id3v2_version 0 -write_id3v1 0 -f mp3
ff mix44 ffmpeg_libmp3lame_vbr_q4.mp3 -c:a libmp3lame -q:a 4 -id3v2_version 0 -write_id3v1 0 -f mp3
ff mix44 ffmpeg_libshine_64k.mp3 -c:a libshine -b:a 64k -id3v2_version 0 -write_id3v1 0 -f mp3
ff mix44 ffmpeg_mp2_128k.mp3 -c:a mp2 -b:a 128k -f mp2

# twolame Layer II
twolame --quiet -b 128 "$wav/mix44.wav" "$new/twolame_l2_128k.mp3"
twolame --quiet -b 128 -m d -p "$wav/mix44.wav" "$new/twolame_l2_dual_crc.mp3"

# Tagged LAME files. The base is the stereo CBR file whose fill text lies only near its end, so
# the tail pass decides, and decoy texts in the trailing tags show whether it steps over them.
tagbase=$new/lame_cbr128_stereo_44k.mp3
"$py" - "$tagbase" "$new" <<'EOF'
import shutil, sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, COMM, APIC
from mutagen.apev2 import APEv2

base, out = sys.argv[1], sys.argv[2]

def copy(name):
    path = f'{out}/{name}'
    shutil.copyfile(base, path)
    return path

def id3v1(title, artist, album, year, comment, track, genre):
    def field(text, width):
        raw = text.encode('latin-1')
        assert len(raw) <= width
        return raw + b'\0' * (width - len(raw))
    tag = b'TAG' + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4)
    tag += field(comment, 28) + b'\0' + bytes([track, genre])
    assert len(tag) == 128
    return tag

def append(path, data):
    with open(path, 'ab') as f:
        f.write(data)

def lyrics3(fields):
    body = b'LYRICSBEGIN' + b''.join(fid + b'%05d' % len(val) + val for fid, val in fields)
    return body + b'%06d' % len(body) + b'LYRICS200'

# ID3v2.3 of more than 4 KiB: Latin-1 frames and a long comment, no padding.
p = copy('lame_id3v23_5k.mp3')
t = ID3()
t.add(TIT2(encoding=0, text='Two Tones'))
t.add(TPE1(encoding=0, text='Padprobe Fixtures'))
t.add(TALB(encoding=0, text='End to End'))
t.add(TRCK(encoding=0, text='3/12'))
t.add(COMM(encoding=0, lang='eng', desc='', text='The quick brown fox jumps over the lazy dog. ' * 104))
t.save(p, v2_version=3, padding=lambda info: 0)

# ID3v2.4 of more than 4 KiB: UTF-8 frames, a 5000-byte picture frame and 700 bytes of padding.
p = copy('lame_id3v24_6k.mp3')
t = ID3()
t.add(TIT2(encoding=3, text='Zwei Töne'))
t.add(TPE1(encoding=3, text='Padprobe Fixtures'))
t.add(APIC(encoding=0, mime='image/png', type=3, desc='cover', data=bytes((i * 7 + 3) % 251 for i in range(5000))))
t.save(p, v2_version=4, padding=lambda info: 700)

# ID3v1.1 whose comment names another LAME version: it lies past the end of the audio.
p = copy('lame_id3v1.mp3')
append(p, id3v1('Two Tones', 'Padprobe Fixtures', 'End to End', '2024', 'LAME3.96', 5, 12))

# APEv2 (header, items, footer) with an item naming another LAME version.
p = copy('lame_apev2.mp3')
t = APEv2()
t['Title'] = 'Two Tones'
t['Artist'] = 'Padprobe Fixtures'
t['Tool'] = 'LAME3.97'
t.save(p)

# Lyrics3 v2.00 in front of an ID3v1.1 tag.
p = copy('lame_lyrics3_id3v1.mp3')
append(p, lyrics3([(b'IND', b'110'), (b'ETT', b'Two Tones, the extended title'),
                   (b'EAR', b'Padprobe Fixtures'), (b'LYR', b'[00:00]la la la\r\n[00:01]la la\r\n')]))
append(p, id3v1('Two Tones', 'Padprobe Fixtures', 'End to End', '2024', '', 1, 12))

# The same, with a Lyrics3 INF field that names another LAME version: the tail pass steps over
# the ID3v1 tag only, so that text lies inside the block it scans.
p = copy('lame_lyrics3_lame_text.mp3')
append(p, lyrics3([(b'IND', b'100'), (b'LYR', b'la la la\r\n'), (b'INF', b'LAME3.98r\n')]))
append(p, id3v1('Two Tones', 'Padprobe Fixtures', 'End to End', '2024', '', 1, 12))

# ID3v2.3 + APEv2 + ID3v1.1 together.
p = copy('lame_id3v2_apev2_id3v1.mp3')
t = ID3()
t.add(TIT2(encoding=0, text='Two Tones'))
t.add(TPE1(encoding=0, text='Padprobe Fixtures'))
t.save(p, v2_version=3, padding=lambda info: 256)
t = APEv2()
t['Title'] = 'Two Tones'
t['Comment'] = 'LAME3.97'
t.save(p)
append(p, id3v1('Two Tones', 'Padprobe Fixtures', 'End to End', '2024', 'LAME3.96', 2, 12))
EOF

# Broken and odd inputs.
: >"$new/empty.mp3"
head -c 5 "$new/lame_cbr128_js_44k.mp3" >"$new/five_bytes.mp3"
head -c 1000 "$new/lame_cbr128_js_44k.mp3" >"$new/lame_cbr128_trunc_1000.mp3"
head -c 3000 "$new/lame_cbr128_js_44k.mp3" >"$new/lame_cbr128_trunc_3000.mp3"
head -c 1000 "$new/lame_vbr_v2_44k.mp3" >"$new/lame_vbr_v2_trunc_1000.mp3"
cp "$wav/tiny8.wav" "$new/wav_file.mp3"
printf 'This is a text file, not an MP3 file.\r\nIt is here to be refused.\r\n' >"$new/text_file.mp3"

"$py" - "$new" <<'EOF'
import sys
out = sys.argv[1]

def read(name):
    with open(f'{out}/{name}', 'rb') as f:
        return bytearray(f.read())

def write(name, data):
    with open(f'{out}/{name}', 'wb') as f:
        f.write(data)

# 5000 bytes from a fixed linear congruential generator, 0xFF bytes turned into 0xFE so that no
# frame sync can start in them.
x, junk = 20240601, bytearray()
while len(junk) < 5000:
    x = (1103515245 * x + 12345) % 2**31
    b = (x >> 16) & 0xFF
    junk.append(0xFE if b == 0xFF else b)
write('garbage5000_lame_cbr128.mp3', junk + read('lame_cbr128_js_44k.mp3'))

def xing(data):
    # The Xing header of a LAME VBR file stands right after the side information of frame 0.
    pos = data.find(b'Xing', 0, 64)
    assert pos > 0
    return pos

# The Xing frame's header zeroed: the first frame found is the next one, without Xing header.
d = read('lame_vbr_v2_44k.mp3')
d[0:4] = b'\0\0\0\0'
write('lame_vbr_v2_bad_first_header.mp3', d)

# The encoder text of the Xing header ("LAME3.100", nine bytes from Xing+120) zeroed, so only
# the fill text in the frames names the encoder; in the small -V 9 file there is none in reach.
for src, dst in (('lame_vbr_v2_44k.mp3', 'lame_vbr_v2_xing_text_zeroed.mp3'),
                 ('lame_vbr_v9.mp3', 'lame_vbr_v9_xing_text_zeroed.mp3')):
    d = read(src)
    x = xing(d) + 120
    assert d[x:x + 9] == b'LAME3.100'
    d[x:x + 9] = b'\0' * 9
    write(dst, d)

# Only the version of the Xing encoder text zeroed: "LAME" and five zero bytes.
d = read('lame_vbr_v9.mp3')
x = xing(d) + 120
d[x + 4:x + 9] = b'\0' * 5
write('lame_vbr_v9_xing_version_zeroed.mp3', d)

# Zero bytes in front of a CBR file, as many as put one of its fill texts at offset 3450 of the
# first 3458-byte block: the text is cut by the end of the block after "LAME3.10".
d = read('lame_cbr128_js_44k.mp3')
pos = d.rfind(b'LAME3.100', 3450 - 1729, 3450)
assert pos > 0
write('zeros_lame_cbr128_cut_text.mp3', bytes(3450 - pos) + d)
EOF

rm -f "$out"/*.mp3
mkdir -p "$out" "$samples"
cp "$new"/*.mp3 "$out"/

rm -f "$samples"/*.mp3
for name in lame_cbr128_js_44k.mp3 lame_vbr_v4_mono_44k.mp3 lame_cbr16_mono_11k.mp3 \
    lame_id3v2_apev2_id3v1.mp3 twolame_l2_128k.mp3 ffmpeg_libshine_64k.mp3; do
    cp "$new/$name" "$samples/"
done
