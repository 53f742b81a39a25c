#!/bin/sh
# Makes the tagged MP3 files that the tag reader tests read. Needs sox, lame, mid3v2 and python3
# with mutagen (PYTHON names another interpreter). The tone is made without dither, so a re-run
# gives the same bytes.
set -eu
Python=${PYTHON:-python3}
cd "$(dirname "$0")"
Tmp=$(mktemp -d)
trap 'rm -rf "$Tmp"' EXIT

sox -D -n -r 44100 -c 1 -b 16 "$Tmp/t.wav" synth 0.3 sine 440
lame --quiet -b 64 "$Tmp/t.wav" "$Tmp/t.mp3"

cp "$Tmp/t.mp3" plain.mp3

# ID3v2.4, as mid3v2 writes it: UTF-8 text frames (encoding 3).
cp "$Tmp/t.mp3" id3v24.mp3
mid3v2 --song "Tone" --artist "Padprobe" --album "Fixtures" --track 3/12 --year 2005 \
  --genre Rock id3v24.mp3

# ID3v2.3 with Latin-1 and UTF-16 frames, and an ID3v1.1 tag.
cp "$Tmp/t.mp3" id3v23-v1.mp3
"$Python" - id3v23-v1.mp3 <<'PY'
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TRCK, TDRC, TCON, COMM, TENC
tags = ID3()
tags.add(TIT2(encoding=0, text="Tone"))
tags.add(TPE1(encoding=1, text="Padprob\u00e9"))
tags.add(TALB(encoding=0, text="Fixtures"))
tags.add(TRCK(encoding=0, text="3/12"))
tags.add(TDRC(encoding=0, text="2005-05-08"))
tags.add(TCON(encoding=0, text="(17)Rock"))
tags.add(COMM(encoding=1, lang="eng", desc="", text="Made by make.sh"))
tags.add(TENC(encoding=0, text="LAME"))
tags.save(sys.argv[1], v1=2, v2_version=3, padding=lambda info: 64)
PY

# An APEv2 tag at the end; then a copy with an ID3v2.3 tag in front and an ID3v1 tag behind it.
cp "$Tmp/t.mp3" ape.mp3
"$Python" - ape.mp3 <<'PY'
import sys
from mutagen.apev2 import APEv2
tags = APEv2()
tags["Title"] = "Tone"
tags["Artist"] = "Padprobe"
tags["Genre"] = ["Rock", "Pop"]
tags.save(sys.argv[1])
PY
cp ape.mp3 ape-id3v1.mp3
"$Python" - ape-id3v1.mp3 <<'PY'
import sys
from mutagen.id3 import ID3, TIT2
tags = ID3()
tags.add(TIT2(encoding=0, text="Tone"))
tags.save(sys.argv[1], v1=2, v2_version=3, padding=lambda info: 0)
PY
